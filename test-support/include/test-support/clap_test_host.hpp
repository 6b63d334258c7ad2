#pragma once
// The strict CLAP host for GoogleTest: every breach nobody expected fails the running test.

#include <gtest/gtest.h>

#include "test-support/clap_host.hpp"

namespace test_support::clap {

inline Reporter fail_test() {
    return [](const std::string& breach) { ADD_FAILURE() << "CLAP rule broken: " << breach; };
}

struct TestHost : Host {
    explicit TestHost(HostOptions o = {}) : Host(o, fail_test()) {}
};

}  // namespace test_support::clap
