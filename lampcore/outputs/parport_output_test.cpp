// SPDX-License-Identifier: MIT
// Tests of the parallel-port start: the advice in each start message, and the
// real open and ioctls on things that are no parallel port.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "outputs/parport_output.h"

namespace lampcore {
namespace {

// Exercises the parallel-port start from three sides: the message text for a given step, errno and
// set of facts; the facts read from real device nodes; and the constructor's failure on paths that
// are no port. The message test needs no device, since it feeds hand-made facts to
// parport_start_message. This helper builds the usual ones: ppdev loaded, a node of group lp and
// the user anna, with two flags that say whether she is listed in the group and whether the
// session already has it. The other two tests touch the real file system and remove what they
// create there.
ParportFacts lp_member_facts(bool listed, bool in_session)
{
    ParportFacts facts;
    facts.ppdev_loaded = true;
    facts.group = "lp";
    facts.listed_in_group = listed;
    facts.session_in_group = in_session;
    facts.user = "anna";
    return facts;
}

// Walks a table of step, errno and facts and compares whole messages, so any change of wording has
// to be made here too. The errno texts, such as "Is a directory", are the C library's English
// ones.
TEST(ParportMessage, NamesTheDeviceAndTheFix)
{
    // With ENOENT this flag alone decides the advice: not loaded asks for modprobe ppdev, loaded
    // points to the ports that exist.
    ParportFacts no_ppdev;
    no_ppdev.ppdev_loaded = false;
    // Both group flags are true here, yet the EACCES row below still expects the usermod advice:
    // that text is also the answer when membership explains nothing. With ENXIO, other_device
    // outranks the advice to load ppdev.
    ParportFacts terminal = lp_member_facts(true, true);
    terminal.other_device = true;
    // A node of group root gets the udev advice instead of usermod, so that nobody is told to join
    // the group root.
    ParportFacts root_only = lp_member_facts(false, false);
    root_only.group = "root";
    root_only.group_is_root = true;
    struct Case {
        ParportStep step;
        int err;
        ParportFacts facts;
        const char* message;
    };
    // The same errno can mean different things at different steps: ENXIO at open speaks of a
    // missing driver, at claim of a port that is held or has nothing behind it. ENOTTY gives the
    // same text at the exclusive and the claim step.
    const Case cases[] = {
        {ParportStep::open, ENOENT, no_ppdev,
         "Parallelport /dev/parport0 fehlt: das Modul ppdev ist nicht geladen (laden mit: sudo modprobe ppdev)"},
        {ParportStep::open, ENOENT, lp_member_facts(false, false),
         "Parallelport /dev/parport0 gibt es nicht (die vorhandenen Ports zeigt: ls /dev/parport*)"},
        {ParportStep::open, ENXIO, no_ppdev,
         "Parallelport /dev/parport0 hat keinen Treiber: das Modul ppdev laden (sudo modprobe ppdev)"},
        {ParportStep::open, ENODEV, lp_member_facts(false, false),
         "Parallelport /dev/parport0: kein Port dahinter (den Treiber des Ports laden: sudo modprobe parport_pc)"},
        {ParportStep::open, EACCES, lp_member_facts(false, false),
         "keine Berechtigung für /dev/parport0: Benutzer in die Gruppe lp aufnehmen (sudo usermod -aG lp anna) "
         "und neu anmelden"},
        {ParportStep::open, EACCES, lp_member_facts(true, false),
         "keine Berechtigung für /dev/parport0: anna ist in der Gruppe lp, aber diese Sitzung noch nicht "
         "(neu anmelden oder: newgrp lp)"},
        {ParportStep::open, EPERM, root_only,
         "keine Berechtigung für /dev/parport0: nur root darf das Gerät öffnen (es mit einer udev-Regel einer "
         "Gruppe wie lp geben)"},
        {ParportStep::open, EISDIR, no_ppdev, "Parallelport /dev/parport0 lässt sich nicht öffnen: Is a directory"},
        // A node of another driver: what it says is beside the point.
        {ParportStep::open, ENXIO, terminal,
         "/dev/parport0 ist kein Parallelport (ppdev): ein Gerät wie /dev/parport0 angeben "
         "(/dev/parport0: No such device or address)"},
        {ParportStep::open, EACCES, terminal,
         "keine Berechtigung für /dev/parport0: Benutzer in die Gruppe lp aufnehmen (sudo usermod -aG lp anna) "
         "und neu anmelden"},
        {ParportStep::exclusive, ENOTTY, no_ppdev,
         "/dev/parport0 ist kein Parallelport (ppdev): ein Gerät wie /dev/parport0 angeben"},
        {ParportStep::exclusive, EINVAL, no_ppdev,
         "/dev/parport0 ist kein Parallelport (ppdev): ein Gerät wie /dev/parport0 angeben"},
        {ParportStep::claim, ENOTTY, no_ppdev,
         "/dev/parport0 ist kein Parallelport (ppdev): ein Gerät wie /dev/parport0 angeben"},
        {ParportStep::claim, ENXIO, lp_member_facts(true, true),
         "Parallelport /dev/parport0 lässt sich nicht belegen: ein anderes Programm oder ein Treiber hält ihn (das "
         "Programm beenden, den Druckertreiber: sudo rmmod lp) oder es ist kein Port dahinter (sudo modprobe "
         "parport_pc)"},
        {ParportStep::claim, EBUSY, lp_member_facts(true, true),
         "Parallelport /dev/parport0 ist belegt: ein anderes Programm hält ihn (es beenden) oder der "
         "Druckertreiber (sudo rmmod lp)"},
        {ParportStep::claim, EIO, lp_member_facts(true, true),
         "Parallelport /dev/parport0 lässt sich nicht belegen: Input/output error"},
        {ParportStep::set_mode, EINVAL, lp_member_facts(true, true),
         "Parallelport /dev/parport0 lässt sich nicht in die Betriebsart SPP (kompatibel) schalten: "
         "Invalid argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(parport_start_message("/dev/parport0", c.step, c.err, c.facts), c.message);
    }
}

// Reads the facts of /dev/null, of a temporary file and of a path that does not exist, so the
// expectations have to hold on any machine and for any user.
TEST(ParportFacts, GroupOfTheDeviceNode)
{
    const ParportFacts null_facts = read_parport_facts("/dev/null");
    EXPECT_EQ(null_facts.group, "root");
    EXPECT_TRUE(null_facts.group_is_root);
    EXPECT_FALSE(null_facts.user.empty());

    // mkstemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/funkelwerk-port-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    // The uid -1 leaves the owner as it is. Changing the group fails for a user who is neither
    // root nor a member of group 7; the file then keeps its group and the name check below is
    // skipped.
    const bool chowned = chown(name, static_cast<uid_t>(-1), 7) == 0;  // the group lp where it exists
    // Both the facts and the stat need the file, so they come before the unlink.
    const ParportFacts facts = read_parport_facts(name);
    struct stat st {};
    ASSERT_EQ(stat(name, &st), 0);
    unlink(name);
    if (chowned) {
        // A group id without a name is expected as its number, hence "7" where no group has that
        // id.
        EXPECT_TRUE(facts.group == "lp" || facts.group == "7") << facts.group;
    }
    // Compared with the file's real group id, so it holds whether or not the chown worked.
    EXPECT_EQ(facts.group_is_root, st.st_gid == 0);

    EXPECT_TRUE(read_parport_facts("/nonexistent/parport0").group.empty());
    // Terminals and the like are another driver's devices; a plain file is not.
    EXPECT_TRUE(read_parport_facts("/dev/null").other_device);
    EXPECT_FALSE(facts.other_device);
}

// The real start on things that are no parallel port: every one fails with
// its message, and none leaves a descriptor behind.
TEST(ParportOutput, StartFailsCleanlyOnWhatIsNoPort)
{
    // mkdtemp also fills in the X's in place; the finished path is then used to build the cases.
    char dir[] = "/tmp/funkelwerk-nodev-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/plain";
    close(open(file.c_str(), O_CREAT | O_WRONLY, 0600));
    struct Case {
        std::string device;
        std::string message_part;
    };
    // /dev/null and the plain file can be opened, so they must be refused for not being a ppdev
    // port; the directory already fails at open. The text for the missing node depends on whether
    // this machine has ppdev loaded, so it is computed from the same facts instead of being
    // written out.
    const Case cases[] = {
        {"/dev/null", "/dev/null ist kein Parallelport (ppdev)"},
        {file, file + " ist kein Parallelport (ppdev)"},
        {dir, std::string("Parallelport ") + dir + " lässt sich nicht öffnen: Is a directory"},
        {std::string(dir) + "/parport9",
         parport_start_message(std::string(dir) + "/parport9", ParportStep::open, ENOENT,
                               read_parport_facts(std::string(dir) + "/parport9"))},
    };
    // dup returns the lowest free descriptor. If that is 3 before the loop and a failed start left
    // 3 open, the second dup would return 4 and the comparison would fail.
    const int next_fd_before = dup(0);
    close(next_fd_before);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        try {
            ParportOutput port(c.device);
            // ADD_FAILURE lets the loop go on to the other cases and the clean-up; FAIL would
            // return from the test at once.
            ADD_FAILURE() << "opened";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        }
    }
    const int next_fd_after = dup(0);
    close(next_fd_after);
    EXPECT_EQ(next_fd_after, next_fd_before);
    // The file goes first, because rmdir removes only an empty directory.
    unlink(file.c_str());
    rmdir(dir);
}

}  // namespace
}  // namespace lampcore
