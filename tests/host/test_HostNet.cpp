// Who owns the other end of a loopback connection: found in the system's
// socket tables by the pair of addresses, the peer's socket and not ours.
#include "host/net/HostNet.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// 127.0.0.1:6502 listening and accepted (ours, uid 1000), the peer at
// 127.0.0.1:40000 of uid 1001, and an IPv4-mapped peer in the tcp6 form.
const char kTable[] =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:1966 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1 1\n"
    "   1: 0100007F:1966 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000        0 2 1\n"
    "   2: 0100007F:9C40 0100007F:1966 01 00000000:00000000 00:00000000 00000000  1001        0 3 1\n"
    "   3: 0000000000000000FFFF00000100007F:9C41 0000000000000000FFFF00000100007F:1966 01 "
    "00000000:00000000 00:00000000 00000000  1002        0 4 1\n";

TEST(HostNet, TheOwnerOfALoopbackPeerIsFoundByItsAddressPair) {
    const uint8_t loopback[4] = {127, 0, 0, 1};
    uint32_t uid = 0;
    EXPECT_TRUE(HostNet_FindSocketOwner(kTable, loopback, 40000, loopback, 6502, &uid));
    EXPECT_EQ(uid, 1001u);
    EXPECT_TRUE(HostNet_FindSocketOwner(kTable, loopback, 40001, loopback, 6502, &uid));
    EXPECT_EQ(uid, 1002u);
    EXPECT_FALSE(HostNet_FindSocketOwner(kTable, loopback, 40002, loopback, 6502, &uid));

    // A real connection on this machine belongs to us.
    const int32_t listener = HostNet_Socket(0);
    ASSERT_EQ(HostNet_Bind(listener, loopback, 0), 0);
    ASSERT_EQ(HostNet_Listen(listener, 1), 0);
    const int32_t client = HostNet_Socket(0);
    ASSERT_EQ(HostNet_Connect(client, loopback, HostNet_LocalPort(listener)), 0);
    const int32_t accepted = HostNet_Accept(listener, nullptr);
    ASSERT_GE(accepted, 0);
    uid = HostNet_OwnUid() + 1;
    EXPECT_TRUE(HostNet_LoopbackPeerUid(accepted, &uid));
    EXPECT_EQ(uid, HostNet_OwnUid());
    for (int32_t h : {accepted, client, listener}) HostNet_Close(h);
}

// A peer that closed before it was accepted lingers in TIME_WAIT (or
// FIN_WAIT2), listed with user 0 and no inode, whoever it was: only an
// established socket that a process holds names the peer's user, and one
// whose user cannot be read names no one.
TEST(HostNet, OnlyAnEstablishedHeldSocketNamesThePeer) {
    const uint8_t loopback[4] = {127, 0, 0, 1};
    const std::string head = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
    auto entry = [](const char* state, const char* uid, const char* inode) {
        return std::string("   5: 0100007F:9C40 0100007F:1966 ") + state +
               " 00000000:00000000 03:00000F5A 00000000 " + uid + " 0 " + inode + "\n";
    };
    struct Case {
        const char* name;
        std::string table;
        bool found;
        uint32_t uid;
    } cases[] = {
        {"time wait", head + entry("06", "0", "0"), false, 0},
        {"fin wait 2", head + entry("05", "0", "0"), false, 0},
        {"established, held by no one", head + entry("01", "1001", "0"), false, 0},
        {"established, its user unreadable", head + entry("01", "x1", "77"), false, 0},
        {"established and held", head + entry("01", "1001", "77"), true, 1001},
        {"a lingering one before the live one", head + entry("06", "0", "0") + entry("01", "1003", "78"), true, 1003},
    };
    for (const Case& c : cases) {
        uint32_t uid = 12345;
        EXPECT_EQ(HostNet_FindSocketOwner(c.table.c_str(), loopback, 40000, loopback, 6502, &uid), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(uid, c.uid) << c.name;
        }
    }
}

}  // namespace
