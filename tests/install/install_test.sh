#!/usr/bin/env bash
# The program as installed by a distribution package.
#   install_test.sh stage   BUILD STAGE           installs BUILD into STAGE (DESTDIR, prefix /usr)
#   install_test.sh run     BUILD STAGE NOTEBOOK GUI   runs the installed program
#   install_test.sh desktop BUILD STAGE           validates the desktop integration files
# Every check that fails says so; the status is 1 when any failed.
set -uo pipefail

part=$1 build=$2 stage=$3
prefix=$stage/usr
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

need() {
    command -v "$1" >/dev/null || { echo "FAIL: $1 is missing (tools/setup-debian installs $2)" >&2; exit 1; }
}

# Runs the installed program with its own home, configuration and cache,
# and with no system data folder that could hold its data: what it finds,
# it found in its own prefix.
run_installed() {
    local home=$work/home
    mkdir -p "$home" "$work/no-share"
    env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
        XDG_CACHE_HOME="$home/.cache" XDG_DATA_DIRS="$work/no-share" TMPDIR="$work" \
        "$prefix/bin/quenzo" "$@" >"$work/out" 2>"$work/err"
}

case $part in
stage)
    rm -rf "$stage"
    if ! DESTDIR=$stage cmake --install "$build" --prefix /usr >"$build/install-test.log" 2>&1; then
        cat "$build/install-test.log" >&2
        exit 1
    fi
    # Everything under the prefix: no rule may write to an absolute path.
    outside=$(find "$stage" -mindepth 1 -maxdepth 1 ! -name usr)
    [[ -z $outside ]] || fail "installed outside the prefix: $outside"
    for file in bin/quenzo share/quenzo/quenzo.png share/quenzo/menubar.xml share/quenzo/style.conf \
        share/quenzo/templates/html/Default.html share/quenzo/manual/notebook.quenzo share/quenzo/manual/Start.txt \
        share/quenzo/manual/Help/Searching.txt \
        share/applications/org.quenzo.Quenzo.desktop share/metainfo/org.quenzo.Quenzo.metainfo.xml \
        share/mime/packages/org.quenzo.Quenzo.xml share/man/man1/quenzo.1 share/doc/quenzo/LICENSE \
        share/icons/hicolor/scalable/apps/org.quenzo.Quenzo.svg; do
        [[ -f $prefix/$file ]] || fail "not installed: $file"
    done
    for size in 16 32 48 64 128 256; do
        [[ -f $prefix/share/icons/hicolor/${size}x$size/apps/org.quenzo.Quenzo.png ]] ||
            fail "no application icon of $size pixels"
    done
    ;;

run)
    notebook_source=$4 gui=$5
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    cp -r "$notebook_source" "$work/notebook"

    run_installed --version || fail "--version exits with $?: $(cat "$work/err")"
    grep -q '^quenzo [0-9]' "$work/out" || fail "--version printed: $(cat "$work/out")"
    [[ ! -s $work/err ]] || fail "--version complained: $(cat "$work/err")"

    # The templates come from the installed data folder.
    run_installed --export --format html -o "$work/html" "$work/notebook" ||
        fail "--export exits with $?: $(cat "$work/err")"
    grep -q '<html' "$work/html/Home.html" 2>/dev/null || fail "--export wrote no Home.html"
    grep -q 'Could not find data files' "$work/err" && fail "the installed data folder was not found: $(cat "$work/err")"

    if [[ $gui == ON ]]; then
        module=$(find "$prefix" -name quenzo-gui.so)
        [[ -n $module ]] || fail "the GUI module is not installed"
        [[ $module != "$prefix/bin/"* ]] || fail "the GUI module lies beside the program: $module"
        # A GUI command line loads the module, which (without a display
        # here) says that it cannot open one.
        run_installed --gui --non-unique "$work/notebook" && fail "the editor ran without a display"
        grep -q 'Could not open the display' "$work/err" || fail "the GUI module did not run: $(cat "$work/err")"
        # Without the module the same command line says where it looked.
        if [[ -n $module ]]; then
            mv "$module" "$work/moved.so"
            run_installed --gui --non-unique "$work/notebook" && fail "the editor ran without its module"
            grep -q "could not be loaded: $module" "$work/err" || fail "without the module: $(cat "$work/err")"
            mv "$work/moved.so" "$module"
        fi
    fi
    ;;

desktop)
    need desktop-file-validate desktop-file-utils
    need appstreamcli appstream
    need update-mime-database shared-mime-info
    need gio libglib2.0-bin
    need groff groff-base
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    share=$prefix/share

    desktop_file=$share/applications/org.quenzo.Quenzo.desktop
    desktop-file-validate "$desktop_file" >"$work/log" 2>&1 && [[ ! -s $work/log ]] ||
        fail "desktop-file-validate: $(cat "$work/log")"
    for line in 'Exec=quenzo %u' 'Icon=org.quenzo.Quenzo' 'StartupWMClass=org.quenzo.Quenzo' \
        'MimeType=application/x-quenzo-notebook;text/x-quenzo-wiki;'; do
        grep -qxF "$line" "$desktop_file" || fail "the desktop entry lacks $line"
    done
    appstreamcli validate --no-net "$share/metainfo/org.quenzo.Quenzo.metainfo.xml" >"$work/log" 2>&1 ||
        fail "appstreamcli validate: $(cat "$work/log")"
    appstreamcli validate-tree --no-net "$prefix" >"$work/log" 2>&1 ||
        fail "appstreamcli validate-tree: $(cat "$work/log")"

    # The MIME types as the desktop sees them once the database is updated.
    cp -r "$share/mime" "$work/mime"
    update-mime-database "$work/mime" >"$work/log" 2>&1 || fail "update-mime-database: $(cat "$work/log")"
    mkdir -p "$work/data/mime" "$work/page"
    mv "$work/mime"/* "$work/data/mime/"
    printf 'Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\nText\n' >"$work/page/Page.txt"
    printf 'Just a text\n' >"$work/page/Other.txt"
    printf '[Notebook]\nname=x\n' >"$work/page/notebook.quenzo"
    for case in notebook.quenzo:application/x-quenzo-notebook Page.txt:text/x-quenzo-wiki Other.txt:text/plain; do
        file=${case%%:*} expected=${case#*:}
        type=$(XDG_DATA_HOME=$work/no-home XDG_DATA_DIRS=$work/data:/usr/share \
            gio info -a standard::content-type "$work/page/$file" | sed -n 's/.*content-type: //p')
        [[ $type == "$expected" ]] || fail "$file is $type, not $expected"
    done

    man_page=$share/man/man1/quenzo.1
    groff -man -ww -z "$man_page" >"$work/log" 2>&1 && [[ ! -s $work/log ]] || fail "groff: $(cat "$work/log")"
    grep -q -- '--convert\\-notebook\|\\-\\-convert\\-notebook' "$man_page" || fail "the manual page lacks the commands"
    ;;

*)
    echo "unknown part: $part" >&2
    exit 2
    ;;
esac

((failures == 0))
