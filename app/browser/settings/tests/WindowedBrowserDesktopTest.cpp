/// \file
/// The desktop with windows: the file manager gets the folder holding the path, the clipboard the text, and
/// the save dialog its title and suggested file in the Downloads folder.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QTimer>

#include "TemporaryFolder.h"
#include "WidgetApplication.h"
#include "app/browser/settings/WindowedBrowserDesktop.h"

namespace {

namespace fs = std::filesystem;
using vexilo::browsersettings::WindowedBrowserDesktop;

/// Takes the file addresses the desktop would hand to the file manager.
class OpenedAddresses : public QObject {
    Q_OBJECT

  public:
    // The URLs received, in call order.
    std::vector<QUrl> urls;

  public slots:
    // Must be a slot, because setUrlHandler calls it by name.
    void open(const QUrl& url) { urls.push_back(url); }
};

class WindowedDesktopTest : public vexilo::testing::WidgetApplicationFirst, public ::testing::Test {
  protected:
    // A private home, so the Downloads folder the dialog starts in lies under this test's
    // temporary path.
    vexilo::testing::IsolatedHome home_;
    WindowedBrowserDesktop desktop_;
};

TEST_F(WindowedDesktopTest, RevealOpensTheFolderHoldingThePathAndCopyFillsTheClipboard) {
    OpenedAddresses opened;
    // Routes file URLs to `opened` instead of the real file manager.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    desktop_.reveal("/home/someone/.local/share/Vexilo/ChromeExtension");
    // A non-ASCII folder name checks that the UTF-8 conversion keeps it.
    desktop_.reveal("/home/someone/下载/Vexilo-Chrome.zip");
    // Unset before the assertions so a failure cannot leave the handler in place for later tests.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_EQ(opened.urls, (std::vector<QUrl>{QUrl::fromLocalFile("/home/someone/.local/share/Vexilo"),
                                              QUrl::fromLocalFile(QString::fromUtf8("/home/someone/下载"))}));

    // Spaces are kept verbatim; the text is not quoted or escaped.
    desktop_.copyText(QStringLiteral("/home/some one/ChromeExtension"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("/home/some one/ChromeExtension"));
}

TEST_F(WindowedDesktopTest, TheSaveDialogOffersTheNameInDownloadsAndCancelChoosesNothing) {
    const fs::path downloads = home_.path() / "Downloads";
    // Created so the dialog can start in a Downloads folder that exists under the private home.
    fs::create_directories(downloads);
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept);
        QString title;
        QStringList offered;
        // A zero-delay timer runs inside the dialog's own exec loop, so it can read the open
        // dialog and then close it.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            title = dialog->windowTitle();
            offered = dialog->selectedFiles();
            QDialog* asDialog = dialog;  // accept() is public only on QDialog
            accept ? asDialog->accept() : asDialog->reject();
        });
        const auto chosen = desktop_.chooseSaveLocation(QStringLiteral("Vexilo-Chrome.zip"),
                                                        QStringLiteral("下载 Chrome 插件"));
        EXPECT_EQ(title, QStringLiteral("下载 Chrome 插件"));
        const QString expected = QString::fromStdString((downloads / "Vexilo-Chrome.zip").string());
        EXPECT_EQ(offered, QStringList{expected});
        // An accepted dialog returns the offered path unchanged; a rejected one returns nothing.
        EXPECT_EQ(chosen, accept ? std::optional<fs::path>(expected.toStdString()) : std::nullopt);
    }
}

}  // namespace

#include "WindowedBrowserDesktopTest.moc"
