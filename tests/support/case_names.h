// Names for parameterised cases: their `name` field as the test name and as
// what a failure prints, or a name made of a case's text.
#pragma once

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace testsupport {

// Names parameterised cases after their `name` field.
struct ByName {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& param) const {
        return param.param.name;
    }
};

// Names parameterised cases after what their PrintTo prints, made a test
// name by nameOf; for cases whose text names them well enough.
struct ByPrinted {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& param) const;
};

// Cases with a `name` print as it. A test file brings it into the
// namespace of its cases with `using testsupport::PrintTo;`.
template <typename Case>
requires requires(const Case& c) {
    c.name;
}
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// A test name made of a case's text: letters and digits kept, every run of
// anything else one '_'.
inline std::string nameOf(const std::string& text) {
    std::string name;
    for (const char c : text) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (plain) {
            name.push_back(c);
        } else if (name.empty() || name.back() != '_') {
            name.push_back('_');
        }
    }
    return name.empty() ? "empty" : name;
}

template <typename Case>
std::string ByPrinted::operator()(const testing::TestParamInfo<Case>& param) const {
    return nameOf(testing::PrintToString(param.param));
}

}  // namespace testsupport
