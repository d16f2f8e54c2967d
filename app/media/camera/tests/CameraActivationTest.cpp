/// \file
/// The activation's state table through fake requests.
#include <gtest/gtest.h>

#include "app/media/camera/CameraActivation.h"
#include "app/media/camera/FakeCameraExtensionRequests.h"

namespace vexilo::media {
namespace {

using State = CameraActivationState;

// The fixture's requests report a team signature, and every state the activation announces is
// appended to told, in order.
class CameraActivationTest : public ::testing::Test {
  protected:
    CameraActivationTest() {
        requests.teamSignature = true;
        activation.setOnActivationChange([this](const State& state) { told.push_back(state); });
    }

    FakeCameraExtensionRequests requests;
    CameraActivation activation{requests};
    std::vector<State> told;
};

// With no team signature, both activation and deactivation fail at once with different messages.
// With the extension missing from the bundle, activate fails too. None of the three reaches
// submit.
TEST_F(CameraActivationTest, WithoutSignatureOrExtensionNothingIsSubmitted) {
    requests.teamSignature = false;
    activation.requestActivation();
    EXPECT_EQ(activation.activationState(), State::failed(CameraActivation::kNoTeamSignature));
    activation.deactivate();
    EXPECT_EQ(activation.activationState(), State::failed(CameraActivation::kNoTeamSignatureToDeactivate));

    requests.teamSignature = true;
    requests.extensionInBundle = false;
    activation.activate();
    EXPECT_EQ(activation.activationState(), State::failed(CameraActivation::kExtensionMissing));
    EXPECT_TRUE(requests.submitted.empty());
    // One notification for each of the three refused calls.
    EXPECT_EQ(told.size(), 3U);
}

TEST_F(CameraActivationTest, StateTable) {
    struct Case {
        const char* name;
        CameraRequestKind kind;
        std::function<void(FakeCameraExtensionRequests&)> answer;
        State expected;
    };
    // Each case names the kind of request, how the fake answers it, and the state that answer must
    // end in.
    const Case cases[] = {
        {"activation completed", CameraRequestKind::activation,
         [](auto& r) { r.finish(CameraRequestResult::completed); }, State::activated()},
        {"deactivation completed", CameraRequestKind::deactivation,
         [](auto& r) { r.finish(CameraRequestResult::completed); }, State::idle()},
        {"after reboot", CameraRequestKind::activation,
         [](auto& r) { r.finish(CameraRequestResult::willCompleteAfterReboot); }, State::requiresRestart()},
        {"deactivation after reboot", CameraRequestKind::deactivation,
         [](auto& r) { r.finish(CameraRequestResult::willCompleteAfterReboot); }, State::requiresRestart()},
        {"approval then completed", CameraRequestKind::activation,
         [](auto& r) {
             // Needing approval is only a passing state: a later completion still ends activated.
             r.needsApproval();
             r.finish(CameraRequestResult::completed);
         },
         State::activated()},
        {"failed", CameraRequestKind::activation, [](auto& r) { r.fail("vexilo-camera: no device"); },
         State::failed("vexilo-camera: no device")},
        {"approval then failed", CameraRequestKind::deactivation,
         [](auto& r) {
             r.needsApproval();
             r.fail("refused");
         },
         State::failed("refused")},
    };
    // Every case gets its own fake and activation, so no submitted request or state carries over
    // into the next.
    for (const auto& item : cases) {
        FakeCameraExtensionRequests fake;
        fake.teamSignature = true;
        CameraActivation subject(fake);
        std::vector<State> seen;
        subject.setOnActivationChange([&seen](const State& state) { seen.push_back(state); });
        // The request kind picks the call: requestActivation for activation, deactivate otherwise.
        item.kind == CameraRequestKind::activation ? subject.requestActivation() : subject.deactivate();
        ASSERT_EQ(fake.submitted.size(), 1U) << item.name;
        EXPECT_EQ(fake.submitted[0]->kind(), item.kind) << item.name;
        EXPECT_EQ(subject.activationState(), State::requesting()) << item.name;
        EXPECT_EQ(subject.isDeactivationRequest(), item.kind == CameraRequestKind::deactivation) << item.name;
        item.answer(fake);
        EXPECT_EQ(subject.activationState(), item.expected) << item.name;
        EXPECT_EQ(seen.back(), item.expected) << item.name;
        // Whatever the answer, once it is given no request may remain in flight.
        EXPECT_FALSE(subject.hasRequestInFlight()) << item.name;
    }
}

// While the first request awaits approval, a second activation request and a deactivation are both
// ignored. Nothing more is submitted, and no further state is announced.
TEST_F(CameraActivationTest, OneRequestInFlight) {
    activation.requestActivation();
    requests.needsApproval();
    EXPECT_EQ(activation.activationState(), State::awaitingApproval());
    activation.requestActivation();
    activation.deactivate();
    EXPECT_EQ(requests.submitted.size(), 1U);
    EXPECT_EQ(activation.activationState(), State::awaitingApproval());
    EXPECT_EQ(told, (std::vector<State>{State::requesting(), State::awaitingApproval()}));
    // A replacement asked about the request in flight is answered with replace.
    EXPECT_EQ(activation.actionForReplacingExtension(*requests.submitted[0]),
              CameraReplacementAction::replace);

    requests.finish(CameraRequestResult::completed);
    // The finished request no longer blocks, so deactivate submits a second one.
    activation.deactivate();
    EXPECT_EQ(requests.submitted.size(), 2U) << "a new request once the last finished";
    // The finished request's late word changes nothing.
    requests.submitted[0]->delegate.requestDidFail(*requests.submitted[0], "late");
    // The first request's late failure leaves the state of the second, still requesting.
    EXPECT_EQ(activation.activationState(), State::requesting());
}

}  // namespace
}  // namespace vexilo::media
