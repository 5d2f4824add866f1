#include "app/hosts/desktop_title_host.h"

#include "app/hosts/host_setup.h"

#include <utility>

namespace cx::platform {
namespace {

class PendingTitleHost final : public Host {
public:
    explicit PendingTitleHost(DesktopTitleHostArguments&& arguments)
        : arguments_(std::move(arguments))
        , persistence_{&arguments_.settings, &arguments_.bindingsCallback} {}

    // The persistence state points into the host itself.
    PendingTitleHost(const PendingTitleHost&) = delete;
    PendingTitleHost& operator=(const PendingTitleHost&) = delete;

    void run() override {
        // The title sprites, the movies, the package, the save's serial and the persistence state wait here
        // for the title flow.
        const auto windowMode = runHostSetup(arguments_.windowTitle.c_str(), arguments_.settings);
        // Call point: register the pad buffer on pad slot 0 and switch pad communication on, as the scene
        // host does; then the title flow and the campaign.
        presentFramesUntilClosed();
    }

private:
    DesktopTitleHostArguments arguments_;
    ControllerBindingsPersistence persistence_;
};

} // namespace

std::unique_ptr<Host> makeDesktopTitleHost(DesktopTitleHostArguments&& arguments) {
    return std::make_unique<PendingTitleHost>(std::move(arguments));
}

} // namespace cx::platform
