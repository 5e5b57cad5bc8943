/*
 * Checks the system-facts helpers: the OS text built from os-release style lines and a kernel
 * release, and the process-bitness and redirection calls.
 */
#include "util/sysinfo.h"

#include <gtest/gtest.h>

using namespace fardello;

TEST(SysInfo, OsVersionText)
{
    EXPECT_EQ(OsVersionText("NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "6.1.0-18-amd64"),
              "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0-18-amd64)");
    // An unquoted PRETTY_NAME is taken as it stands, and an empty kernel release becomes Unknown.
    EXPECT_EQ(OsVersionText("PRETTY_NAME=Plain\n", ""), "Plain (Linux Unknown)");
    EXPECT_EQ(OsVersionText("", "5.10"), "Unknown (Linux 5.10)");
    EXPECT_FALSE(OsVersionText().isEmpty());
}

TEST(SysInfo, ProcessFacts)
{
    EXPECT_EQ(Is32BitProcessOn64BitKernel(), false) << "this build is a 64-bit process";
    EXPECT_TRUE(SetFsRedirection(true));
    EXPECT_TRUE(SetFsRedirection(false));
}
