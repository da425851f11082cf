// url! and file!: string-like types molded with percent-encoding, the
// conversion of a file! path to the platform's form, URLs built from blocks
// and joined by path steps. Their I/O slots hand over to the I/O layer.
#pragma once
#include <cstdint>

#include "datatypes/actions.h"
#include "runtime/cell.h"

namespace xeb::url {

enum class Class { url, file };
// Appends the percent-encoded UTF-8 of the text from its head to target.
void encode(const Cell* value, Cell* target, Class cls);
// Appends the percent-decoded text.
void decode(const Cell* value, Cell* target);
bool in_class(int32_t c, Class cls);

act::To to;
act::EvalPath eval_path;
act::Read read;
act::Write write;
void init();

}  // namespace xeb::url

namespace xeb::file {

// Appends the platform (POSIX) form of the path; with prefix a relative
// path gets the current directory in front.
void to_local_path(const Cell* file, Cell* target, bool prefix);
// A new string! on the data stack: the current directory, ending in "/".
Cell* get_current_dir();

act::Port1 del;
act::Port1 query;
act::Read read;
act::Rename rename;
act::Write write;
void init();

}  // namespace xeb::file
