// The network_* and mplay_* built-ins through the built-in table: their
// argument checks and presets, name resolution, and the inactive legacy
// layer's answers.
#include "bindings/network/Function_Networking.h"
#include "network/Net_Manager.h"

#include "support/BuiltinCall.h"
#include "support/EngineFixture.h"
#include "support/TestScript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace test_support;

namespace {

// Runs built-ins by name through Call against a fresh engine for each test, so the registrations
// in SetUp have to come before the first call. The network slots are state the calls of one test
// share: the slot numbers expected below follow from the order in which sockets and servers are
// made.
class NetworkBuiltins : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        Function_Networking_Init();
        Function_DPlay_Init();
    }
};

TEST_F(NetworkBuiltins, ArgumentChecksLeaveThePresets) {
    auto run = [&](const char* name, std::initializer_list<CValue> args, double preset, const char* error) {
        SCOPED_TRACE(name);
        // Without this, an error left by an earlier row would satisfy the check that this call
        // raised one.
        Test_ClearScriptError();
        Call call(name, args);
        EXPECT_EQ(call.Real(), preset);
        ASSERT_TRUE(Script_State.error.occurred);
        EXPECT_NE(std::string(Script_State.error.last).find(error), std::string::npos) << Script_State.error.last;
    };
    run("network_create_socket", {}, -1, "Illegal argument count");
    run("network_create_socket", {S("0")}, -1, "Illegal argument type");
    run("network_connect", {R(0), R(1), R(2)}, -1, "Illegal argument type");
    run("network_send_udp", {R(0), S("h"), R(1), R(2)}, -1, "Illegal argument count");
    run("network_set_timeout", {R(0), R(1), S("x")}, 0, "Illegal argument type");
    // No buffer 12345 was made here. The preset is 0 for this built-in and for the timeout, but -1
    // for the rows above them.
    run("network_receive_packet", {R(0), R(12345), R(1)}, 0, "Illegal Buffer ID");
}

TEST_F(NetworkBuiltins, SlotsResolvingAndRefusals) {
    {
        Call resolve("network_resolve", {S("localhost")});
        EXPECT_EQ(resolve.Text(), "127.0.0.1");
    }
    {
        // The .invalid domain is reserved and never resolves, so this needs no particular network.
        Call resolve("network_resolve", {S("no-such-host.invalid")});
        EXPECT_EQ(resolve.Text(), "");
    }
    Call tcp("network_create_socket", {R(0)});
    Call udp("network_create_socket", {R(1)});
    EXPECT_EQ(tcp.Real(), 0);
    EXPECT_EQ(udp.Real(), 1);
    {
        Call server("network_create_server", {R(0), R(0), R(2000)});  // too many clients
        EXPECT_EQ(server.Real(), -1);
    }
    {
        // Getting slot 2, right after the sockets in 0 and 1, shows that the refused server above
        // kept no slot.
        Call server("network_create_server", {R(0), R(0), R(4)});
        EXPECT_EQ(server.Real(), 2);
        Call onServer("network_connect_raw", {R(2), S("127.0.0.1"), R(1)});
        EXPECT_EQ(onServer.Real(), -1);  // a socket built-in refuses a server slot
    }
    {
        // Slot 0 holds a live socket, so the missing buffer is what this call runs into.
        Call noBuffer("network_send_packet", {R(0), R(999), R(4)});
        EXPECT_EQ(noBuffer.Real(), -1);
    }
    {
        Call gone("network_destroy", {R(1)});
        // The result is -1 even though the destroy worked; the empty slot is the proof.
        EXPECT_EQ(gone.Real(), -1);
        EXPECT_EQ(Network_GetSlot(1), nullptr);
    }
    // All 64 slots taken: nothing more is made.
    for (int32_t i = 0; i < kNetworkSlots; ++i) Network_AllocSlot();
    // Slots 0 and 2 were still held before the loop, so its 64 requests outnumber the free slots
    // and the last ones go unmet.
    Call full("network_create_socket", {R(0)});
    EXPECT_EQ(full.Real(), -1);
}

TEST_F(NetworkBuiltins, TheLegacyLayerAnswersAsInactive) {
    {
        Call mode("mplay_session_mode", {R(1)});
        Call write("mplay_data_write", {R(3), R(42)});
    }
    // Reads back index 3, where 42 was just written: the 0 shows that the write stored nothing.
    Call read("mplay_data_read", {R(3)});
    EXPECT_EQ(read.Real(), 0);
    Call name("mplay_message_name", {});
    EXPECT_EQ(name.Text(), "(unknown)");
    Call ip("mplay_ipaddress", {});
    EXPECT_EQ(ip.Text(), "");
    Call status("mplay_connect_status", {});
    EXPECT_EQ(status.Real(), 0);
    int32_t id = -1;
    // Only looked up, never called: the name must be registered and declare five arguments.
    ASSERT_TRUE(Code_Function_Find("mplay_init_serial", &id));
    EXPECT_EQ(Code_Function_ArgCount(id), 5);
}

}  // namespace
