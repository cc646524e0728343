#pragma once

// What the command line asks of one start of the program; the build-time settings are apart.
struct RunOptions
{
    // Compare every installed file's content with the install record, not only its size.
    bool verifyFiles = false;
};
