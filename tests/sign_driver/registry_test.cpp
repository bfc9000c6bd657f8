// The callback registry: result codes, order, delivery rules.
#include "callback_registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Callbacks take no context, so calls are recorded in one global list and the registry under test
// is reached through g_registry, both reset in SetUp.
std::vector<std::string> g_calls;
sign::CallbackRegistry* g_registry = nullptr;

// Each N is a distinct function with its own address, so the registry treats Status<1> and
// Status<2> as different callbacks.
template <int N>
void SIGN_CALL Status(int32_t status)
{
    g_calls.push_back("s" + std::to_string(N) + ":" + std::to_string(status));
}

// Result lets a touch callback return 0, as Touch<2, 0> does to stop a sample.
template <int N, int32_t Result = 1>
int32_t SIGN_CALL Touch(int32_t x, int32_t y, int32_t p, int32_t btn)
{
    g_calls.push_back("t" + std::to_string(N) + ":" + std::to_string(x) + "," +
                      std::to_string(y) + "," + std::to_string(p) + "," + std::to_string(btn));
    return Result;
}

template <int N>
int32_t SIGN_CALL Key(int32_t code)
{
    g_calls.push_back("k" + std::to_string(N) + ":" + std::to_string(code));
    return 0;  // ignored for keys
}

// Removes itself during the pass, then later entries still run in order.
int32_t SIGN_CALL TouchRemovingItself(int32_t, int32_t, int32_t, int32_t)
{
    g_calls.push_back("self");
    // The unregistration succeeds from inside DeliverTouch, and Touch<3> still runs in that same
    // pass.
    EXPECT_EQ(g_registry->UnregisterTouch(&TouchRemovingItself), SIGN_SUCCESS);
    return 1;
}

// Registers another callback from inside a delivery: the lock is re-entrant.
void SIGN_CALL StatusRegistering(int32_t)
{
    // Records the result code; the expected "reg0" then "reg4" show a success on the first
    // delivery and a duplicate on the second.
    g_calls.push_back("reg" + std::to_string(g_registry->RegisterStatus(&Status<9>)));
}

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_calls.clear();
        // Each test gets a fresh registry, and the callbacks reach it through this pointer.
        g_registry = &registry;
    }
    sign::CallbackRegistry registry;
};

TEST_F(RegistryTest, NinthOfAKindIsRefusedWithTwoWhileOtherKindsStillAccept)
{
    TouchInfoCallback touches[] = {&Touch<1>, &Touch<2>, &Touch<3>, &Touch<4>,
                                   &Touch<5>, &Touch<6>, &Touch<7>, &Touch<8>};
    for (auto fn : touches)
        EXPECT_EQ(registry.RegisterTouch(fn), SIGN_SUCCESS);
    // Eight callbacks per kind fit; the ninth is refused while the list is full.
    EXPECT_EQ(registry.RegisterTouch(&Touch<9>), SIGN_TOO_MANY_CALLBACKS);
    // A full list still recognises a duplicate before it counts.
    EXPECT_EQ(registry.RegisterTouch(&Touch<1>), SIGN_CALLBACK_EXISTS);
    EXPECT_EQ(registry.RegisterKey(&Key<1>), SIGN_SUCCESS);
    EXPECT_EQ(registry.RegisterStatus(&Status<1>), SIGN_SUCCESS);
    // Removing one makes room again.
    EXPECT_EQ(registry.UnregisterTouch(&Touch<4>), SIGN_SUCCESS);
    // Touch<9>, refused before, is accepted once Touch<4> is removed.
    EXPECT_EQ(registry.RegisterTouch(&Touch<9>), SIGN_SUCCESS);
}

TEST_F(RegistryTest, DuplicatesAndUnknownRemovalsAnswerTheirCodes)
{
    EXPECT_EQ(registry.RegisterStatus(&Status<1>), SIGN_SUCCESS);
    EXPECT_EQ(registry.RegisterStatus(&Status<1>), SIGN_CALLBACK_EXISTS);
    EXPECT_EQ(registry.UnregisterStatus(&Status<2>), SIGN_CALLBACK_NOT_FOUND);
    EXPECT_EQ(registry.UnregisterKey(&Key<1>), SIGN_CALLBACK_NOT_FOUND);
    EXPECT_EQ(registry.UnregisterTouch(&Touch<1>), SIGN_CALLBACK_NOT_FOUND);
    EXPECT_EQ(registry.UnregisterStatus(&Status<1>), SIGN_SUCCESS);
    EXPECT_EQ(registry.UnregisterStatus(&Status<1>), SIGN_CALLBACK_NOT_FOUND);
}

// A null callback is refused with 3 and takes no place in its list: eight real callbacks
// still fit afterwards, and a delivery calls only those.
TEST_F(RegistryTest, NullCallbacksAreRefusedAndNothingIsStored)
{
    // Each row runs the same scenario for one kind of callback.
    struct Row {
        const char* kind;
        std::function<int32_t()> registerNull;
        std::function<int32_t(int)> registerReal;  // the i-th of eight distinct callbacks
        std::function<void()> deliver;
        std::vector<std::string> expected;
    };
    TouchInfoCallback touches[] = {&Touch<1>, &Touch<2>, &Touch<3>, &Touch<4>,
                                   &Touch<5>, &Touch<6>, &Touch<7>, &Touch<8>};
    KeyPressCallback keys[] = {&Key<1>, &Key<2>, &Key<3>, &Key<4>,
                               &Key<5>, &Key<6>, &Key<7>, &Key<8>};
    DeviceStatusCallback statuses[] = {&Status<1>, &Status<2>, &Status<3>, &Status<4>,
                                       &Status<5>, &Status<6>, &Status<7>, &Status<8>};
    std::vector<Row> rows = {
        {"status",
         [&] { return registry.RegisterStatus(nullptr); },
         [&](int i) { return registry.RegisterStatus(statuses[i]); },
         [&] { registry.DeliverStatus(0); },
         {"s1:0", "s2:0", "s3:0", "s4:0", "s5:0", "s6:0", "s7:0", "s8:0"}},
        {"touch",
         [&] { return registry.RegisterTouch(nullptr); },
         [&](int i) { return registry.RegisterTouch(touches[i]); },
         [&] { registry.DeliverTouch(1, 2, 3, -1); },
         {"t1:1,2,3,-1", "t2:1,2,3,-1", "t3:1,2,3,-1", "t4:1,2,3,-1", "t5:1,2,3,-1", "t6:1,2,3,-1",
          "t7:1,2,3,-1", "t8:1,2,3,-1"}},
        {"key",
         [&] { return registry.RegisterKey(nullptr); },
         [&](int i) { return registry.RegisterKey(keys[i]); },
         [&] { registry.DeliverKey(0x2E0); },
         {"k1:736", "k2:736", "k3:736", "k4:736", "k5:736", "k6:736", "k7:736", "k8:736"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        g_calls.clear();
        // Reset also sets the remembered status back to 1, so the status row's DeliverStatus(0) is
        // a change and is delivered.
        registry.Reset();
        // A null callback gets SIGN_CALLBACK_NOT_FOUND whether the list is empty, holds one, or is
        // full.
        EXPECT_EQ(row.registerNull(), SIGN_CALLBACK_NOT_FOUND) << "into an empty list";
        EXPECT_EQ(row.registerReal(0), SIGN_SUCCESS);
        EXPECT_EQ(row.registerNull(), SIGN_CALLBACK_NOT_FOUND) << "into a list of one";
        for (int i = 1; i < 8; ++i)
            EXPECT_EQ(row.registerReal(i), SIGN_SUCCESS) << "callback " << i + 1;
        EXPECT_EQ(row.registerNull(), SIGN_CALLBACK_NOT_FOUND) << "into a full list";
        row.deliver();
        // Exactly the eight real callbacks run, in registration order.
        EXPECT_EQ(g_calls, row.expected);
    }
    // Unregistering null is answered with the same code.
    EXPECT_EQ(registry.UnregisterTouch(nullptr), SIGN_CALLBACK_NOT_FOUND);
}

TEST_F(RegistryTest, RemovingTheSecondOfThreeKeepsTheOthersInOrder)
{
    registry.RegisterKey(&Key<1>);
    registry.RegisterKey(&Key<2>);
    registry.RegisterKey(&Key<3>);
    ASSERT_EQ(registry.UnregisterKey(&Key<2>), SIGN_SUCCESS);
    // A new callback goes to the end, after the survivors; 0x1E0 appears as 480.
    registry.RegisterKey(&Key<4>);
    registry.DeliverKey(0x1E0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"k1:480", "k3:480", "k4:480"}));
}

TEST_F(RegistryTest, TouchReturningZeroStopsThatSampleOnly)
{
    registry.RegisterTouch(&Touch<1>);
    registry.RegisterTouch(&Touch<2, 0>);
    registry.RegisterTouch(&Touch<3>);
    // Touch<2, 0> returns 0, so Touch<3> is skipped for this sample; the next sample starts again
    // at Touch<1>.
    registry.DeliverTouch(10, 20, 30, -1);
    registry.DeliverTouch(11, 21, 31, -1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"t1:10,20,30,-1", "t2:10,20,30,-1",
                                                 "t1:11,21,31,-1", "t2:11,21,31,-1"}));
}

TEST_F(RegistryTest, EveryKeyCallbackRunsWhateverItReturns)
{
    registry.RegisterKey(&Key<1>);
    registry.RegisterKey(&Key<2>);
    // Both keys run although each returns 0; 0x82 appears as 130.
    registry.DeliverKey(0x82);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"k1:130", "k2:130"}));
}

TEST_F(RegistryTest, StatusIsDeliveredOnlyWhenItChanges)
{
    // The remembered status starts at 1, so DeliverStatus(1) calls nothing and the second -2 is
    // suppressed too.
    EXPECT_EQ(registry.LastNotifiedStatus(), 1);
    registry.RegisterStatus(&Status<1>);
    registry.RegisterStatus(&Status<2>);
    registry.DeliverStatus(1);  // equal to the initial value
    registry.DeliverStatus(0);
    registry.DeliverStatus(-2);
    registry.DeliverStatus(-2);
    registry.DeliverStatus(0);
    EXPECT_EQ(g_calls,
              (std::vector<std::string>{"s1:0", "s2:0", "s1:-2", "s2:-2", "s1:0", "s2:0"}));
    EXPECT_EQ(registry.LastNotifiedStatus(), 0);
}

TEST_F(RegistryTest, StatusIsRememberedEvenWithoutListeners)
{
    // The value is remembered with no listeners, so the later DeliverStatus(0) is not a change and
    // calls no one.
    registry.DeliverStatus(0);
    registry.RegisterStatus(&Status<1>);
    registry.DeliverStatus(0);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(RegistryTest, CallbacksMayChangeTheRegistryDuringADelivery)
{
    registry.RegisterTouch(&Touch<1>);
    registry.RegisterTouch(&TouchRemovingItself);
    registry.RegisterTouch(&Touch<3>);
    registry.DeliverTouch(1, 2, 3, -1);
    registry.DeliverTouch(4, 5, 6, -1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"t1:1,2,3,-1", "self", "t3:1,2,3,-1",
                                                 "t1:4,5,6,-1", "t3:4,5,6,-1"}));

    g_calls.clear();
    registry.RegisterStatus(&StatusRegistering);
    // Status<9>, registered during the 0 pass, is not called in that pass; in the -2 pass
    // StatusRegistering runs first, gets the duplicate code and then Status<9> runs.
    registry.DeliverStatus(0);  // the newcomer waits for the next pass
    registry.DeliverStatus(-2);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"reg0", "reg4", "s9:-2"}));
}

TEST_F(RegistryTest, ResetEmptiesTheListsAndForgetsTheStatus)
{
    registry.RegisterStatus(&Status<1>);
    registry.DeliverStatus(0);
    registry.Reset();
    // Reset also forgets the remembered status, bringing it back to 1.
    EXPECT_EQ(registry.LastNotifiedStatus(), 1);
    EXPECT_EQ(registry.UnregisterStatus(&Status<1>), SIGN_CALLBACK_NOT_FOUND);
}

}  // namespace
