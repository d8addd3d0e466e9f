// Why an adapter's port could not be opened, as far as the system tells: the link's own status
// says only that it was not opened.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "link/adapter_list.h"

namespace korvo {

// A program that holds a port open.
struct PortHolder {
    std::string name;  // the program's name, as the system gives it; may be empty
    long pid = 0;
    bool operator==(const PortHolder&) const = default;
};

struct PortProblem {
    enum class Kind {
        Unknown,           // nothing the system shows explains it
        PermissionDenied,  // this user may not open the port
        InUse,             // another program holds it
    };
    Kind kind = Kind::Unknown;
    std::string group;                // with PermissionDenied: the port's group ("dialout")
    std::vector<PortHolder> holders;  // with InUse: the programs, where the system shows them
    bool byAcl = false;               // with PermissionDenied: the node's access list decided
};

// Looks at an adapter's port; the platform gives one (MakePortDiagnosis), tests their own.
using PortDiagnosis = std::function<PortProblem(const AdapterInfo& adapter)>;

}  // namespace korvo
