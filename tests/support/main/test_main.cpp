/*
 * Runs the tests in a UTF-8 locale, with private user folders that outlive them.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "support/private_user_folders.h"

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C.UTF-8");
    quenzo::testing::PrivateUserFolders user_folders;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
