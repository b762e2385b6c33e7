#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // The programs that tests start read no configuration file of the user
    // who runs them; a test that wants one places its own.
    setenv("XDG_CONFIG_HOME", "/nonexistent/talvor-tests", 1);
    return RUN_ALL_TESTS();
}
