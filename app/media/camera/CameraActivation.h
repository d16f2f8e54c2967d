/// \file
/// Activating the camera from the application, and its progress as CameraActivationState values: at most one
/// request in flight; a build that may not manage the camera, or lacks it, ends in `failed` with a text for
/// the user. Lives on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/media/camera/CameraExtensionRequests.h"

namespace vexilo::media {

class CameraActivationState {
  public:
    enum class Kind { idle, requesting, awaitingApproval, activated, requiresRestart, failed };

    static CameraActivationState idle() { return {Kind::idle, {}}; }
    static CameraActivationState requesting() { return {Kind::requesting, {}}; }
    static CameraActivationState awaitingApproval() { return {Kind::awaitingApproval, {}}; }
    static CameraActivationState activated() { return {Kind::activated, {}}; }
    static CameraActivationState requiresRestart() { return {Kind::requiresRestart, {}}; }
    static CameraActivationState failed(std::string text) { return {Kind::failed, std::move(text)}; }

    Kind kind() const { return kind_; }
    /// The text shown to the user, for `failed`.
    const std::string& text() const { return text_; }

    friend bool operator==(const CameraActivationState&, const CameraActivationState&) = default;

  private:
    CameraActivationState(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_;
    std::string text_;
};

class CameraActivation final : public CameraRequestDelegate {
  public:
    static constexpr const char* kExtensionIdentifier = "app.vexilo.macos.camera";
    static constexpr const char* kNoTeamSignature =
        "需要 Apple 团队签名、摄像头扩展及主应用安装授权配置。当前构建可运行应用，但尚不能激活系统摄像头。";
    static constexpr const char* kExtensionMissing = "应用中缺少原生摄像头扩展，请使用完整安装包。";
    static constexpr const char* kNoTeamSignatureToDeactivate =
        "停用原生摄像头扩展需要对应的 Apple 团队签名。";

    explicit CameraActivation(CameraExtensionRequests& requests) : requests_(requests) {}

    /// The same as requestActivation().
    void activate() { requestActivation(); }
    void requestActivation();
    void deactivate();

    const CameraActivationState& activationState() const { return activationState_; }
    /// Told every new state, at once, on the main thread.
    void setOnActivationChange(std::function<void(const CameraActivationState&)> handler) {
        onActivationChange_ = std::move(handler);
    }
    bool isDeactivationRequest() const { return isDeactivationRequest_; }
    bool hasRequestInFlight() const { return activationRequest_ != nullptr; }

    void requestNeedsUserApproval(const CameraExtensionRequest& request) override;
    void requestDidFinish(const CameraExtensionRequest& request, CameraRequestResult result) override;
    void requestDidFail(const CameraExtensionRequest& request, const std::string& description) override;
    CameraReplacementAction actionForReplacingExtension(const CameraExtensionRequest&) override {
        return CameraReplacementAction::replace;
    }

  private:
    void submit(CameraRequestKind kind);
    void change(CameraActivationState state);
    bool isCurrent(const CameraExtensionRequest& request) const {
        return activationRequest_.get() == &request;
    }

    CameraExtensionRequests& requests_;
    CameraActivationState activationState_ = CameraActivationState::idle();
    std::function<void(const CameraActivationState&)> onActivationChange_;
    std::shared_ptr<CameraExtensionRequest> activationRequest_;
    bool isDeactivationRequest_ = false;
};

}  // namespace vexilo::media
