#pragma once
// Streaming a file as the body of a libsoup answer.

#include "newfs/filepath.h"

typedef struct _SoupServerMessage SoupServerMessage;

namespace quenzo::www {

// Opens the file, sets the Content-Length and, unless `head_only`, sends
// the file's bytes in chunks, each read from disk only after the one before
// was written to the client, so that memory stays small and a slow client
// holds up nobody. False when the file cannot be opened (nothing is set
// then).
bool set_file_body(SoupServerMessage* message, const FilePath& file, bool head_only);

}  // namespace quenzo::www
