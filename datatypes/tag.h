// tag!, email! and ref!: strings with another type id that differ only in
// how they are written out, and (email!) in path access to user and host.
#pragma once
#include "datatypes/actions.h"
#include "runtime/cell.h"

namespace xeb::tag {
act::Form form;
act::Mold mold;
void init();
}  // namespace xeb::tag

namespace xeb::email {
act::Mold mold;
act::EvalPath eval_path;
void init();
}  // namespace xeb::email

namespace xeb::ref {
act::Mold mold;
void init();
}  // namespace xeb::ref
