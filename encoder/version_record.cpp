/*
 * Copies the build date and kEncoderVersion into a VersionRecord, each cut to fit; a null record
 * is ignored.
 */
#include "version_record.h"

#include <cstring>

void getVersionRecord(VersionRecord* record) {
    if (!record) return;
    std::strncpy(record->buildDate, __DATE__, sizeof record->buildDate - 1);
    // strncpy leaves no terminator when the source fills the bound.
    record->buildDate[sizeof record->buildDate - 1] = '\0';
    std::strncpy(record->version, kEncoderVersion, sizeof record->version - 1);
    record->version[sizeof record->version - 1] = '\0';
}
