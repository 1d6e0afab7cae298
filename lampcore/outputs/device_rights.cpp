// SPDX-License-Identifier: MIT
// The rights on a device node.
#include "outputs/device_rights.h"

#include <algorithm>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lampcore {

// Gathers who owns a device node and whether the user and this process belong to its group, then
// turns that into advice. Membership in the group database and the groups the process holds are
// looked up apart, because the message chooses between them: join the group, or only log in again.
// A failed look-up leaves the group empty, which the message treats like a node of root's group.
DeviceGroupFacts read_device_group_facts(const std::string& device)
{
    DeviceGroupFacts facts;
    const passwd* user = getpwuid(geteuid());
    facts.user = user ? user->pw_name : std::to_string(geteuid());
    struct stat st {};
    if (stat(device.c_str(), &st) != 0)
        return facts;
    const gid_t gid = st.st_gid;
    const group* gr = getgrgid(gid);
    facts.group = gr ? gr->gr_name : std::to_string(gid);
    facts.group_is_root = gid == 0;
    // Without a passwd entry there is no name to look up, so listed_in_group stays false.
    if (user) {
        int count = 64;
        std::vector<gid_t> groups(static_cast<std::size_t>(count));
        // With more than 64 groups the call returns -1 and puts the number needed in count, so the
        // second call has room.
        if (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
            groups.resize(static_cast<std::size_t>(count));
            getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count);
        }
        groups.resize(static_cast<std::size_t>(std::max(count, 0)));
        facts.listed_in_group = std::find(groups.begin(), groups.end(), gid) != groups.end();
    }
    std::vector<gid_t> session(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
    const int in_session = getgroups(static_cast<int>(session.size()), session.data());
    session.resize(static_cast<std::size_t>(std::max(in_session, 0)));
    // The effective group is compared separately, since the list from getgroups need not contain
    // it.
    facts.session_in_group = getegid() == gid || std::find(session.begin(), session.end(), gid) != session.end();
    return facts;
}

std::string permission_message(const std::string& device, const DeviceGroupFacts& facts, std::string_view usual_group)
{
    const std::string start = "keine Berechtigung für " + device;
    if (facts.group.empty() || facts.group_is_root)
        return start + ": nur root darf das Gerät öffnen (es mit einer udev-Regel einer Gruppe wie " +
               std::string(usual_group) + " geben)";
    if (facts.listed_in_group && !facts.session_in_group)
        return start + ": " + facts.user + " ist in der Gruppe " + facts.group +
               ", aber diese Sitzung noch nicht (neu anmelden oder: newgrp " + facts.group + ")";
    return start + ": Benutzer in die Gruppe " + facts.group + " aufnehmen (sudo usermod -aG " + facts.group + " " +
           facts.user + ") und neu anmelden";
}

}  // namespace lampcore
