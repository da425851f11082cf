// A folder of the checkout for tests that read their cases or fixtures from
// files. The build names it relative to the test program's own folder, not
// as an absolute path: the compile command is then the same in every
// checkout, and the compiler cache of one checkout serves another's build.
#pragma once

#include <filesystem>
#include <string>

namespace xeb::test {

inline std::string source_dir(const char* from_program) {
  static const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  return (program / from_program).lexically_normal().string();
}

}  // namespace xeb::test
