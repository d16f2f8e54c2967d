/// \file
/// Preparing OBS: find or launch it hidden, read its websocket settings, connect, check the virtual camera,
/// build the controller's collection, scene, camera and caption inputs, set the canvas and start the
/// virtual camera. Any failure puts back what was changed through stop().
#include <algorithm>
#include <cctype>
#include <functional>

#include "app/obs/OBSBackend.h"
#include "app/obs/OBSCaptionLayout.h"
#include "app/obs/OBSConstants.h"
#include "app/obs/OBSOutputWaits.h"
#include "app/obs/OBSRequests.h"
#include "common/Json.h"

namespace vexilo::obs {

using common::arrayMember;
using common::booleanMember;
using common::integerMember;
using common::stringMember;
namespace {

// The pause between connection attempts; with the default 30 attempts that is at most 14.5 s of
// pausing, inside the 20 s default deadline.
constexpr auto kConnectionPause = std::chrono::milliseconds(500);
// Handed to activateOutput together with the shared ready timeout and poll interval.
constexpr auto kRestartInterval = std::chrono::seconds(1);
// Sent only when OBS's canvas size has to be changed.
constexpr int kFramesPerSecond = 30;
// A left-over input that readInputs removes whenever it is present.
constexpr char kRemovedInput[] = "Vexilo Native Frames";
constexpr char kCameraKind[] = "v4l2_input";
// The same property names the camera device in the settings and in the list of selectable devices.
constexpr char kCameraProperty[] = "device_id";
constexpr char kCaptionKind[] = "text_ft2_source_v2";
constexpr char kNoCamera[] = "OBS 未找到所选物理摄像头；请连接摄像头后重试。";
constexpr char kWaitingStatus[] = "OBS 正在初始化虚拟摄像头，自动等待中…";

// The cast to unsigned char keeps std::tolower defined for bytes above 0x7F, as in UTF-8 names.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// A plain case-sensitive substring test; callers lower the text first.
bool containsAny(const std::string& text, std::initializer_list<const char*> words) {
    return std::any_of(words.begin(), words.end(),
                       [&text](const char* word) { return text.find(word) != std::string::npos; });
}

/// The texts under `key` of the objects in the list `listKey` of `reply`; anything malformed is skipped.
std::vector<std::string> namesIn(const Json& reply, const char* listKey, const char* key) {
    // When arrayMember finds no list the result is empty, so callers see none of their names and
    // go on to create them.
    std::vector<std::string> names;
    const Json* list = arrayMember(reply, listKey);
    if (list == nullptr) {
        return names;
    }
    for (const auto& item : *list) {
        if (auto name = stringMember(item, key)) {
            names.push_back(std::move(*name));
        }
    }
    return names;
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

/// The device OBS should use: the physical cameras among OBS's list items, then the chosen one.
std::optional<std::string> chooseCamera(const Json& reply, const std::optional<std::string>& cameraID) {
    // No item list means no camera, which prepareCamera reports as kNoCamera.
    const Json* items = arrayMember(reply, "propertyItems");
    if (items == nullptr) {
        return std::nullopt;
    }
    for (const auto& item : *items) {
        const auto value = stringMember(item, "itemValue");
        // Skipped: items with a missing or empty value, items explicitly disabled (an absent
        // itemEnabled counts as enabled), and items whose lowered name or value names a virtual or
        // OBS device; for example "OBS Virtual Camera" lowers to "obs virtual camera" and is
        // dropped.
        if (!value || value->empty() || booleanMember(item, "itemEnabled") == false ||
            containsAny(lower(stringMember(item, "itemName").value_or("")),
                        {"virtual", "obs", "vexilo", "ndi"}) ||
            containsAny(lower(*value), {"vexilo", "obs"})) {
            continue;
        }
        // Without a choice the first remaining camera wins; with one only an exact value match
        // does, so an unplugged choice yields nothing even when other cameras are listed.
        if (!cameraID || cameraID->empty() || *value == *cameraID) {
            return value;
        }
    }
    return std::nullopt;
}

// The settings object holding just the device; the empty device is used when the input is first
// created, before the devices can be listed.
Json cameraSettings(const std::string& device) {
    return {{kCameraProperty, device}};
}

// Gives the module check the shape of an OBS reply so waitForExtension can poll it like a request.
Reply extensionReply(const std::filesystem::path& modules) {
    return Json{{"extensionReady", cameraExtensionActivated(modules)}};
}

// A coroutine as a plain function: GCC 12 mishandles the captures of coroutine lambdas.
QCoro::Task<Reply> extensionCheck(std::filesystem::path modules) {
    co_return extensionReply(modules);
}

// Keeps only the error of a reply and drops its body.
Expected<void, OBSError> done(const Reply& reply) {
    if (!reply) {
        return Unexpected(reply.error());
    }
    return {};
}

}  // namespace

// Already prepared with a live connection: success without repeating any step.
QCoro::Task<Expected<void, OBSError>> OBSBackend::prepare(std::optional<std::string> cameraID) {
    if (prepared_ && session_.connected()) {
        co_return {};
    }
    // A second preparation is refused rather than queued behind the first.
    if (preparing_) {
        co_return Unexpected(failure("OBS 正在启动，请稍候。"));
    }
    // Any later prepare or stop increments operation_, which makes this preparation stale at its
    // next check.
    const std::uint64_t operation = ++operation_;
    preparing_ = true;
    report("正在后台启动 OBS…");
    auto prepared = co_await runPreparation(operation, std::move(cameraID));
    // Only a still-current failure undoes its own changes; a stop that took over has already done
    // the undoing.
    if (!prepared && isCurrent(operation)) {
        co_await stop();
    }
    // After the stop above this is no longer current, but stop itself has cleared preparing_.
    if (isCurrent(operation)) {
        preparing_ = false;
    }
    co_return prepared;
}

// The steps run in a fixed order and the first failure returns at once, leaving the undoing to
// prepare.
QCoro::Task<Expected<void, OBSError>> OBSBackend::runPreparation(std::uint64_t operation,
                                                                 std::optional<std::string> cameraID) {
    if (auto launched = co_await launchHidden(); !launched) {
        co_return launched;
    }
    if (!isCurrent(operation)) {
        // A stop came during the launch and could not see the new OBS: it must not stay hidden and empty.
        if (launchedOBS_ && application_ && !preparing_) {
            processes_.terminate(application_->pid);
            application_.reset();
            launchedOBS_ = false;
        }
        co_return Unexpected(OBSCancellation{});
    }
    // An empty configured folder means OBS's default configuration folder.
    const auto settings = readOBSWebSocketSettings(obsConfig_.empty() ? obsConfigDirectory() : obsConfig_);
    if (!settings) {
        co_return Unexpected(settings.error());
    }
    if (auto connected = co_await connectWithRetries(operation, *settings); !connected) {
        co_return connected;
    }
    if (auto checked = co_await checkVirtualCamera(operation); !checked) {
        co_return checked;
    }
    if (auto switched = co_await switchCollection(); !switched) {
        co_return switched;
    }
    // The input names are read once and shared by the camera and caption steps.
    const auto inputs = co_await readInputs();
    if (!inputs) {
        co_return Unexpected(inputs.error());
    }
    if (auto camera = co_await prepareCamera(*inputs, std::move(cameraID)); !camera) {
        co_return camera;
    }
    if (auto captions = co_await prepareCaptionSource(*inputs); !captions) {
        co_return captions;
    }
    if (auto canvas = co_await prepareCanvas(); !canvas) {
        co_return canvas;
    }
    if (auto started = co_await startVirtualCamera(operation); !started) {
        co_return started;
    }
    complete(operation);
    co_return {};
}

// A running OBS chosen against the preferred executable is reused and never counts as launched, so
// stop never quits it.
QCoro::Task<Expected<void, OBSError>> OBSBackend::launchHidden() {
    const auto running = processes_.running();
    if (const RunningOBS* found = chooseRunningOBS(running, processes_.preferredExecutable())) {
        launchedOBS_ = false;
        application_ = *found;
        // Remembered so stop shows the window again only if it was visible before.
        previouslyHidden_ = processes_.isHidden(found->pid);
        processes_.hide(found->pid);
        co_return {};
    }
    // A launched OBS counts as hidden before, so stop never unhides it.
    previouslyHidden_ = true;
    auto launched = co_await processes_.launch();
    if (!launched) {
        co_return Unexpected(launched.error());
    }
    application_ = *launched;
    launchedOBS_ = true;
    processes_.hide(launched->pid);
    co_return {};
}

QCoro::Task<Expected<void, OBSError>> OBSBackend::connectWithRetries(std::uint64_t operation,
                                                                     OBSWebSocketSettings settings) {
    // The deadline is fixed once, before the first attempt, so pauses and slow attempts all count
    // against it.
    const auto deadline = clock_.now() + connectionDeadline_;
    // Ends on success, on cancellation, after connectionAttempts_ failures or at the deadline; a
    // count of zero or less never matches, leaving only the deadline.
    for (int attempt = 1;; ++attempt) {
        auto connected = co_await session_.connect(settings.port, settings.password);
        // A stop may have replaced this operation while the attempt was pending.
        if (!isCurrent(operation)) {
            co_return Unexpected(OBSCancellation{});
        }
        if (connected) {
            co_return {};
        }
        // Drops the failed connection before the next attempt.
        session_.disconnect();
        if (attempt == connectionAttempts_ || clock_.now() >= deadline) {
            // The last attempt's own error is returned.
            co_return connected;
        }
        co_await clock_.sleep(kConnectionPause);
        if (!isCurrent(operation)) {
            co_return Unexpected(OBSCancellation{});
        }
    }
}

QCoro::Task<Reply> OBSBackend::outputReadyRequest(std::string requestType, std::uint64_t operation) {
    // Any reply body is accepted; the polling, timeout, cancellation check and status report come
    // from waitForOutput.
    auto waiting = waitForOutput(
        clock_, kReadyTimeout, kPollInterval, [this, operation] { return isCurrent(operation); },
        [this] { report(kWaitingStatus); }, [](const Json&) { return true; },
        [this, requestType] { return session_.request(requestType); });
    // Awaited in this frame so the callbacks holding `this` and the request type live until the
    // wait ends.
    co_return co_await std::move(waiting);
}

QCoro::Task<Expected<void, OBSError>> OBSBackend::checkVirtualCamera(std::uint64_t operation) {
    const Reply status = co_await outputReadyRequest("GetVirtualCamStatus", operation);
    if (!status) {
        co_return Unexpected(status.error());
    }
    // A missing outputActive counts as active: no extension wait, and stop will not treat a
    // launched OBS as idle.
    const auto active = booleanMember(*status, "outputActive");
    initialVirtualCameraActive_ = active.value_or(true);
    if (active != false) {
        co_return {};
    }
    // Only an inactive camera waits for the camera kernel module before the controller starts it.
    const Reply ready = co_await waitForExtension(operation);
    co_return done(ready);
}

QCoro::Task<Expected<void, OBSError>> OBSBackend::switchCollection() {
    const Reply collections = co_await session_.request("GetSceneCollectionList");
    if (!collections) {
        co_return Unexpected(collections.error());
    }
    // Recorded for stop to put back.
    previousCollection_ = stringMember(*collections, "currentSceneCollectionName");
    const Reply program = co_await session_.request("GetCurrentProgramScene");
    // A failed program scene query does not fail the preparation; there is then no scene to
    // restore.
    previousScene_ = program ? stringMember(*program, "currentProgramSceneName") : std::nullopt;

    std::vector<std::string> names;
    const Json* list = arrayMember(*collections, "sceneCollections");
    // A list holding any non-string is ignored, which makes the creation below run.
    if (list != nullptr &&
        std::all_of(list->begin(), list->end(), [](const Json& name) { return name.is_string(); })) {
        names = list->get<std::vector<std::string>>();
    }
    // Set before any change so a failure from here on still has stop restore the previous
    // collection, and so stop no longer quits a launched OBS as unused.
    ownsCollection_ = true;
    const Json named = requests::sceneCollection(collection);
    if (!contains(names, collection)) {
        if (auto created = co_await session_.request("CreateSceneCollection", named); !created) {
            co_return done(created);
        }
    }
    if (auto switched = co_await session_.request("SetCurrentSceneCollection", named); !switched) {
        co_return done(switched);
    }
    const Reply scenes = co_await session_.request("GetSceneList");
    if (!scenes) {
        co_return done(scenes);
    }
    // The scene is created only when the collection lacks it, so a reused collection keeps its
    // scene.
    if (!contains(namesIn(*scenes, "scenes", "sceneName"), scene)) {
        const Reply last = co_await session_.request("CreateScene", requests::sceneName(scene));
        co_return done(last);
    }
    co_return {};
}

QCoro::Task<Expected<std::vector<std::string>, OBSError>> OBSBackend::readInputs() {
    const Reply inputs = co_await session_.request("GetInputList");
    if (!inputs) {
        co_return Unexpected(inputs.error());
    }
    // The returned names still include the removed input; later steps look only for the camera and
    // caption names.
    auto names = namesIn(*inputs, "inputs", "inputName");
    if (contains(names, kRemovedInput)) {
        if (auto removed = co_await session_.request("RemoveInput", requests::inputName(kRemovedInput));
            !removed) {
            co_return Unexpected(removed.error());
        }
    }
    co_return names;
}

QCoro::Task<Expected<void, OBSError>> OBSBackend::prepareCamera(std::vector<std::string> inputNames,
                                                                std::optional<std::string> cameraID) {
    // The input is created with an empty device first so OBS can list the devices it offers.
    if (!contains(inputNames, cameraSource)) {
        auto created = co_await session_.request(
            "CreateInput", requests::createInput(scene, cameraSource, kCameraKind, cameraSettings("")));
        if (!created) {
            co_return done(created);
        }
    }
    const Reply devices = co_await session_.request("GetInputPropertiesListPropertyItems",
                                                    requests::propertyItems(cameraSource, kCameraProperty));
    if (!devices) {
        co_return done(devices);
    }
    const auto device = chooseCamera(*devices, cameraID);
    if (!device) {
        co_return Unexpected(failure(kNoCamera));
    }
    if (auto set = co_await session_.request(
            "SetInputSettings", requests::mergeInputSettings(cameraSource, cameraSettings(*device)));
        !set) {
        co_return done(set);
    }
    const Reply item =
        co_await session_.request("GetSceneItemId", requests::sceneItemID(scene, cameraSource));
    if (!item) {
        co_return done(item);
    }
    // Without a scene item id the camera stays where OBS placed it and the step still succeeds.
    const auto itemID = integerMember(*item, "sceneItemId");
    if (!itemID) {
        co_return {};
    }
    // Enabled, fitted to the canvas and put at index 0, below the caption that
    // prepareCaptionSource puts at index 1.
    const Json steps[][2] = {{"SetSceneItemEnabled", requests::enableSceneItem(scene, *itemID)},
                             {"SetSceneItemTransform",
                              requests::sceneItemTransform(
                                  scene, *itemID, requests::cameraTransform(kCanvasWidth, kCanvasHeight))},
                             {"SetSceneItemIndex", requests::sceneItemIndex(scene, *itemID, 0)}};
    for (const auto& [type, data] : steps) {
        // The request type is held as a JSON string in the table and converted back here.
        if (auto sent = co_await session_.request(type.get<std::string>(), data); !sent) {
            co_return done(sent);
        }
    }
    co_return {};
}

QCoro::Task<Expected<void, OBSError>> OBSBackend::prepareCaptionSource(std::vector<std::string> inputNames) {
    // An existing caption input is reset to empty text through a merge; a missing one is created
    // with the same settings.
    const Json settings = textSettings("", 16, 0xFFFFFFFF);
    const bool exists = contains(inputNames, source);
    std::string type = "SetInputSettings";
    Json data = requests::mergeInputSettings(source, settings);
    if (!exists) {
        type = "CreateInput";
        data = requests::createInput(scene, source, kCaptionKind, settings);
    }
    const Reply written = co_await session_.request(type, data);
    if (!written) {
        co_return done(written);
    }
    const Reply item = co_await session_.request("GetSceneItemId", requests::sceneItemID(scene, source));
    if (!item) {
        co_return done(item);
    }
    const auto itemID = integerMember(*item, "sceneItemId");
    // The feed is told the item even when no id came back, in which case it gets none.
    captions_.setItem(itemID);
    if (!itemID) {
        co_return {};
    }
    if (auto enabled =
            co_await session_.request("SetSceneItemEnabled", requests::enableSceneItem(scene, *itemID));
        !enabled) {
        co_return done(enabled);
    }
    const Reply last =
        co_await session_.request("SetSceneItemIndex", requests::sceneItemIndex(scene, *itemID, 1));
    co_return done(last);
}

QCoro::Task<Expected<void, OBSError>> OBSBackend::prepareCanvas() {
    const Reply video = co_await session_.request("GetVideoSettings");
    if (!video) {
        co_return done(video);
    }
    // The canvas is changed only when its base size differs, and the whole old reply is kept for
    // stop to send back.
    if (integerMember(*video, "baseWidth") != kCanvasWidth ||
        integerMember(*video, "baseHeight") != kCanvasHeight) {
        previousVideoSettings_ = *video;
        auto set = co_await session_.request(
            "SetVideoSettings", requests::videoSettings(kCanvasWidth, kCanvasHeight, kFramesPerSecond));
        if (!set) {
            co_return done(set);
        }
    }
    // The program scene is switched whether or not the canvas changed.
    const Reply last = co_await session_.request("SetCurrentProgramScene", requests::sceneName(scene));
    co_return done(last);
}

QCoro::Task<Expected<void, OBSError>> OBSBackend::startVirtualCamera(std::uint64_t operation) {
    const Reply active = co_await activateVirtualCamera(operation);
    co_return done(active);
}

// Plain functions that build the waits' callbacks: GCC 12 destroys closures made inside a co_await
// expression twice.
QCoro::Task<Reply> OBSBackend::waitForExtension(std::uint64_t operation) {
    // Through the QPointer the callbacks do nothing once the controller is destroyed.
    const QPointer<OBSBackend> self(this);
    // Polls the kernel module check until it reports extensionReady true; modules_ is copied into
    // the bound call.
    return waitForOutput(
        clock_, kReadyTimeout, kPollInterval,
        [self, operation] { return self && self->isCurrent(operation); },
        [self] {
            if (self) {
                self->report("正在等待 OBS 摄像头扩展激活…");
            }
        },
        [](const Json& reply) { return booleanMember(reply, "extensionReady") == true; },
        std::bind(&extensionCheck, modules_));
}

// The third callback records startedVirtualCamera_, which decides whether stop sends
// StopVirtualCam.
QCoro::Task<Reply> OBSBackend::activateVirtualCamera(std::uint64_t operation) {
    const QPointer<OBSBackend> self(this);
    return activateOutput(
        clock_, kReadyTimeout, kPollInterval, kRestartInterval,
        [self, operation] { return self && self->isCurrent(operation); },
        [self] {
            if (self) {
                self->report(kWaitingStatus);
            }
        },
        [self] {
            if (self) {
                self->startedVirtualCamera_ = true;
            }
        },
        std::bind(&OBSBackend::requestIfAlive, self, std::string("GetVirtualCamStatus")),
        std::bind(&OBSBackend::requestIfAlive, self, std::string("StartVirtualCam")));
}

// The controller is checked only before the request is sent.
QCoro::Task<Reply> OBSBackend::requestIfAlive(QPointer<OBSBackend> backend, std::string requestType) {
    if (!backend) {
        co_return Unexpected(OBSCancellation{});
    }
    Reply reply = co_await backend->session_.request(std::move(requestType));
    co_return reply;
}

void OBSBackend::complete(std::uint64_t operation) {
    if (application_) {
        // The window is hidden again now that the setup is finished.
        processes_.hide(application_->pid);
    }
    prepared_ = true;
    captions_.start();
    report("OBS Virtual Camera 已就绪，请在通话中选择它");
    // Clearing preparing_ here makes prepare's own check afterwards repeat it harmlessly.
    if (isCurrent(operation)) {
        preparing_ = false;
    }
}

}  // namespace vexilo::obs
