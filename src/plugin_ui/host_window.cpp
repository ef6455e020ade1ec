// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugin_ui/host_window.h"

#include "i18n/i18n.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

namespace plugin_ui {

// Gives the panel a Qt application and a widget that can sit inside a foreign window.
// EnsureApplication must return true before a HostWindow is made, since Qt widgets need a
// QApplication. The constructor then sizes the window to what the panel asks for, and Embed
// attaches it to the host's window and shows it.
bool EnsureApplication() {
    if (QCoreApplication::instance() == nullptr) {
        // QApplication keeps a reference to argc and uses the argv pointers, so they must live as
        // long as it does.
        static int argc = 1;
        static char name[] = "brimvale";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv); // never deleted: see the header
    }
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return false;
    static const bool catalogue = (i18n::Init(), true);
    return catalogue;
}

HostWindow::HostWindow(Outputs outputs)
    : window(std::make_unique<QWidget>()), panel(window.get(), std::move(outputs)) {
    window->resize(Wanted());
    window->setMinimumSize(window->minimumSizeHint());
}

HostWindow::~HostWindow() = default;

void HostWindow::Embed(std::uintptr_t parent) {
    if (parent != 0) {
        window->setAttribute(Qt::WA_NativeWindow);
        // Asking for the id creates the native window now; without it windowHandle() below could
        // still be null.
        window->winId();
        hostWindow.reset(QWindow::fromWinId(WId(parent)));
        if (hostWindow != nullptr)
            window->windowHandle()->setParent(hostWindow.get());
    }
    window->show();
}

QSize HostWindow::Wanted() const {
    return window->minimumSizeHint().expandedTo(window->sizeHint());
}

void HostWindow::Resize(int width, int height) {
    window->resize(width, height);
}

std::uintptr_t HostWindow::WindowId() const {
    return std::uintptr_t(window->winId());
}

} // namespace plugin_ui
