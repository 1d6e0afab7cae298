// SPDX-License-Identifier: MIT
// Who may open a device node, for the advice in a start message: the group
// that owns it and whether this user and this session are in it.
#pragma once

#include <string>
#include <string_view>

namespace lampcore {

struct DeviceGroupFacts {
    std::string group;              // the group of the device node (name or number)
    bool group_is_root = false;     // only root's group may use it
    bool listed_in_group = false;   // the user is a member in the group database
    bool session_in_group = false;  // this process already has the group
    std::string user;               // the user's login name
};

// Looks up the facts for a device node; the group stays empty when the node
// cannot be looked at.
DeviceGroupFacts read_device_group_facts(const std::string& device);

// The German message for a device that may not be opened: names the group
// and the fix.  usual_group is the group such devices are given ("lp").
std::string permission_message(const std::string& device, const DeviceGroupFacts& facts, std::string_view usual_group);

}  // namespace lampcore
