/*
 * Renders the version as dotted numbers, such as 2.1.0, and the subsystem status as a header line
 * followed by tab-separated field lines.
 */
#include "tb_interfaces.h"

TBString TBVersion::ToString() const {
    return std::to_string(majorNumber) + "." + std::to_string(minorNumber) + "." + std::to_string(revisionNumber);
}

TBString TBSubsystemStatus::ToString() const {
    return "status of subsystem\n-> type-id:\t" + std::to_string(typeId) + "\n-> version:\t" + version.ToString() +
           "\n-> active clients:\t" + std::to_string(activeClients) + "\n";
}
