// Who owns the other end of a loopback connection: found in the system's
// socket tables by the pair of addresses, the peer's socket and not ours.
#include "host/net/HostNet.h"

#include <gtest/gtest.h>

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

}  // namespace
