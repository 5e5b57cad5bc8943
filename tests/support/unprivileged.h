#pragma once

// Tests of what the program does with a file or folder it may not read. Root reads
// everything, and CI runs as root: there the test runs again, whole, as the unprivileged user
// "nobody" (setpriv), in a copy of this test program that user can start.
//
//     TEST(Suite, Name) {
//         if (RanAsUnprivileged())
//             return;
//         ... the test itself, as a user bound by permissions ...
//     }

// As root: runs the current test as "nobody", asserts that it passed there, and answers true.
// As any other user: answers false, and the caller runs the test itself.
bool RanAsUnprivileged();
