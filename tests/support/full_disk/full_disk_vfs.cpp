/*
 * Wraps SQLite's default file system in one that passes calls on to it, but answers writes below
 * one folder with SQLITE_FULL while the disk counts as full. The constructor keeps the real file
 * system in g_real, fills g_vfs with the wrappers and registers that as the default. SQLite then
 * opens files through open_file, which places the real file behind a FullDiskFile and notes
 * whether it lies below the folder. Later calls arrive through FULL_DISK_METHODS, and each write
 * asks g_disk afresh, so a change of fullness also reaches files already open.
 */
#include "support/full_disk/full_disk_vfs.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace quenzo::testing {

namespace {

// Null while no disk lives; writes through files still open then pass to the real file again.
FullDiskVfs* g_disk = nullptr;
sqlite3_vfs* g_real = nullptr;
// SQLite keeps a pointer to a registered file system, not a copy, so this needs static storage.
sqlite3_vfs g_vfs{};

}  // namespace

// What the engine holds for an open file: the real file's own structure
// follows this one, in the room the file system asked for.
struct FullDiskFile {
    // Must stay the first member: SQLite knows the file by this address, and of() casts it back.
    sqlite3_file base;
    bool on_disk;  // below the folder that fills up
    // The first byte after this structure. Where it takes 16 bytes, the real file starts at byte
    // 16 of the block that SQLite allocated.
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }

    static FullDiskFile* of(sqlite3_file* file) { return reinterpret_cast<FullDiskFile*>(file); }
    // Counts as well as asks, so call it once per write. The flag is tested first, which spares
    // files elsewhere the look at the disk that full() may take.
    static bool refused(sqlite3_file* file) {
        FullDiskFile* self = of(file);
        if (!self->on_disk || !g_disk || !g_disk->full()) return false;
        ++g_disk->refused_;
        return true;
    }

    static int close(sqlite3_file* file) {
        sqlite3_file* real = of(file)->real();
        // Without a method table the real file has nothing to close, which counts as success.
        return real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
    }
    static int read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
        sqlite3_file* real = of(file)->real();
        return real->pMethods->xRead(real, buffer, amount, offset);
    }
    static int write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
        // Refused before the real file is touched, so no part of the buffer is written.
        if (refused(file)) return SQLITE_FULL;
        sqlite3_file* real = of(file)->real();
        return real->pMethods->xWrite(real, buffer, amount, offset);
    }
    // Passed on even while the disk is full, as are syncs and locks.
    static int truncate(sqlite3_file* file, sqlite3_int64 size) {
        sqlite3_file* real = of(file)->real();
        return real->pMethods->xTruncate(real, size);
    }
    static int sync(sqlite3_file* file, int flags) {
        sqlite3_file* real = of(file)->real();
        return real->pMethods->xSync(real, flags);
    }
    static int file_size(sqlite3_file* file, sqlite3_int64* size) {
        sqlite3_file* real = of(file)->real();
        return real->pMethods->xFileSize(real, size);
    }
    static int lock(sqlite3_file* file, int level) {
        sqlite3_file* real = of(file)->real();
        return real->pMethods->xLock(real, level);
    }
    static int unlock(sqlite3_file* file, int level) {
        sqlite3_file* real = of(file)->real();
        return real->pMethods->xUnlock(real, level);
    }
    static int check_reserved_lock(sqlite3_file* file, int* out) {
        sqlite3_file* real = of(file)->real();
        return real->pMethods->xCheckReservedLock(real, out);
    }
    static int file_control(sqlite3_file* file, int op, void* arg) {
        sqlite3_file* real = of(file)->real();
        return real->pMethods->xFileControl(real, op, arg);
    }
    static int sector_size(sqlite3_file* file) {
        sqlite3_file* real = of(file)->real();
        return real->pMethods->xSectorSize(real);
    }
    static int device_characteristics(sqlite3_file* file) {
        sqlite3_file* real = of(file)->real();
        return real->pMethods->xDeviceCharacteristics(real);
    }
};

namespace {

// Version 1: no shared memory (the index keeps its journal beside the
// file) and no mapping of the file, which the engine then reads as usual.
const sqlite3_io_methods FULL_DISK_METHODS = {
    1,
    &FullDiskFile::close,
    &FullDiskFile::read,
    &FullDiskFile::write,
    &FullDiskFile::truncate,
    &FullDiskFile::sync,
    &FullDiskFile::file_size,
    &FullDiskFile::lock,
    &FullDiskFile::unlock,
    &FullDiskFile::check_reserved_lock,
    &FullDiskFile::file_control,
    &FullDiskFile::sector_size,
    &FullDiskFile::device_characteristics,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

int open_file(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    FullDiskFile* self = FullDiskFile::of(file);
    // Clears this header, not the real file's room behind it. A null pMethods tells SQLite that
    // there is nothing to close if the open fails.
    std::memset(self, 0, sizeof(FullDiskFile));
    int rc = g_real->xOpen(g_real, name, self->real(), flags, out_flags);
    if (rc != SQLITE_OK) return rc;
    // Decided once, at opening. SQLite passes a null name for temporary files, which are therefore
    // never refused.
    self->on_disk = name && g_disk && g_disk->refuses(name);
    self->base.pMethods = &FULL_DISK_METHODS;
    return SQLITE_OK;
}

int delete_file(sqlite3_vfs*, const char* name, int sync_dir) { return g_real->xDelete(g_real, name, sync_dir); }
int access(sqlite3_vfs*, const char* name, int flags, int* out) { return g_real->xAccess(g_real, name, flags, out); }
int full_pathname(sqlite3_vfs*, const char* name, int n, char* out) {
    return g_real->xFullPathname(g_real, name, n, out);
}
void* dl_open(sqlite3_vfs*, const char* name) { return g_real->xDlOpen(g_real, name); }
void dl_error(sqlite3_vfs*, int n, char* out) { g_real->xDlError(g_real, n, out); }
void (*dl_sym(sqlite3_vfs*, void* handle, const char* symbol))(void) { return g_real->xDlSym(g_real, handle, symbol); }
void dl_close(sqlite3_vfs*, void* handle) { g_real->xDlClose(g_real, handle); }
int randomness(sqlite3_vfs*, int n, char* out) { return g_real->xRandomness(g_real, n, out); }
int sleep_for(sqlite3_vfs*, int microseconds) { return g_real->xSleep(g_real, microseconds); }
int current_time(sqlite3_vfs*, double* out) { return g_real->xCurrentTime(g_real, out); }
int last_error(sqlite3_vfs*, int n, char* out) { return g_real->xGetLastError(g_real, n, out); }
// Needs a default file system of at least version 2, which SQLite's own for Unix is.
int current_time_int64(sqlite3_vfs*, sqlite3_int64* out) { return g_real->xCurrentTimeInt64(g_real, out); }

}  // namespace

FullDiskVfs::FullDiskVfs(std::string folder, bool full) : folder_(std::move(folder)), full_(full) {
    // Thrown before a global is changed, and the destructor does not run for a failed constructor,
    // so the first disk stays in force.
    if (g_disk) throw std::logic_error("One full disk at a time");
    // The slash keeps neighbours out: "/nb/cache" becomes "/nb/cache/", which "/nb/cache-old/x"
    // does not begin with. An empty folder stays empty and matches every path.
    if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
    // Null asks for the default, so this must come before g_vfs is registered.
    g_real = sqlite3_vfs_find(nullptr);
    // The copy brings along what is not replaced below, such as the longest path name allowed.
    g_vfs = *g_real;
    g_vfs.iVersion = 2;
    // SQLite allocates this many bytes per open file: the header and the real file's structure
    // behind it.
    g_vfs.szOsFile = static_cast<int>(sizeof(FullDiskFile)) + g_real->szOsFile;
    g_vfs.zName = "quenzo-full-disk";
    g_vfs.pAppData = nullptr;
    g_vfs.xOpen = &open_file;
    g_vfs.xDelete = &delete_file;
    g_vfs.xAccess = &access;
    g_vfs.xFullPathname = &full_pathname;
    g_vfs.xDlOpen = &dl_open;
    g_vfs.xDlError = &dl_error;
    g_vfs.xDlSym = &dl_sym;
    g_vfs.xDlClose = &dl_close;
    g_vfs.xRandomness = &randomness;
    g_vfs.xSleep = &sleep_for;
    g_vfs.xCurrentTime = &current_time;
    g_vfs.xGetLastError = &last_error;
    g_vfs.xCurrentTimeInt64 = &current_time_int64;
    g_disk = this;
    // The 1 makes it the default, used by connections that name no file system.
    sqlite3_vfs_register(&g_vfs, 1);
}

FullDiskVfs::~FullDiskVfs() {
    sqlite3_vfs_unregister(&g_vfs);
    // Registering it a second time is allowed and makes it the default again. g_real keeps its
    // value for files still open.
    sqlite3_vfs_register(g_real, 1);
    g_disk = nullptr;
}

// With no path set the flag decides alone. With one, both must hold: flag true and file present
// gives full, flag true and file removed gives room, flag false gives room either way.
bool FullDiskVfs::full() const { return full_ && (full_while_.empty() || ::access(full_while_.c_str(), F_OK) == 0); }

// Compares text without resolving links or "..". A journal beside the database, such as
// "/nb/cache/index.db-journal", matches as well.
bool FullDiskVfs::refuses(const std::string& path) const { return path.starts_with(folder_); }

}  // namespace quenzo::testing
