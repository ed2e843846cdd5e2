// Looking a case up in a table of test cases by its name, so that a test that needs one
// particular case still finds it when the table grows or is reordered.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace testsupport {

// The case whose `name` is `name`; throws (the test fails, naming it) when there is none.
template <typename Table>
const auto& CaseNamed(const Table& table, std::string_view name) {
  for (const auto& c : table)
    if (name == c.name) return c;
  throw std::out_of_range("no test case named " + std::string(name));
}

}  // namespace testsupport
