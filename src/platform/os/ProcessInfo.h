#pragma once
#include <string>

namespace QeltEngine {

// Full path of the running executable, symbolic links resolved; "" if unknown.
std::string getExecutablePath();

// True when path lies on a network file system (NFS, SMB/CIFS and kin),
// where loading can be slow.
bool isOnNetworkDrive(const std::string& path);

} // namespace QeltEngine
