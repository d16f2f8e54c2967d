/// \file
/// The installation guide over the browser page: the steps for loading the staged extension into Chrome, its
/// folder, the detection result and the buttons that act on the integration. Window-modal, 560 wide; closing
/// it in any way lowers the integration's guide flag.
#pragma once

#include <QDialog>

class QLabel;

namespace vexilo::browserintegration {
class BrowserExtensionIntegration;
}

namespace vexilo::browsersettings {

class BrowserInstallGuide final : public QDialog {
    Q_OBJECT

  public:
    /// `integration` outlives the guide.
    BrowserInstallGuide(browserintegration::BrowserExtensionIntegration& integration, QWidget* parent);

  private:
    void showStatus();

    browserintegration::BrowserExtensionIntegration& integration_;
    QLabel* status_;
};

}  // namespace vexilo::browsersettings
