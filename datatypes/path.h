// The path types (path!, lit-path!, set-path!, get-path!) and paren!: blocks
// under another type id. They share block storage and every block slot and
// bring only their own construction and text; evaluating them is the
// interpreter's work.
#pragma once
#include <cstdint>

#include "datatypes/actions.h"
#include "runtime/cell.h"

namespace xeb::path {

act::Make make;
act::To to;
act::Form form;
act::Mold mold;
int lit_mold(Cell* value, Cell* buffer, int only, int all, int flat, Cell* arg, int part, int indent);
int set_mold(Cell* value, Cell* buffer, int only, int all, int flat, Cell* arg, int part, int indent);
int get_mold(Cell* value, Cell* buffer, int only, int all, int flat, Cell* arg, int part, int indent);
act::Copy copy;

void init();  // registers path!, lit-path!, set-path!, get-path! (in that order)

}  // namespace xeb::path

namespace xeb::paren {

act::Mold mold;

void init();  // registers paren!

}  // namespace xeb::paren
