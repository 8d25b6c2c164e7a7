// Version and build date of the encoder program.
#pragma once

struct VersionRecord {
    char buildDate[20];  // "Mmm dd yyyy", as the compiler's date macro gives it
    char version[20];
};

constexpr const char* kEncoderVersion = "4.0.0f";

void getVersionRecord(VersionRecord* record);
