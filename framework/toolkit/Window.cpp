#include "framework/toolkit/Window.h"

#include <QAction>
#include <QColor>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QRect>
#include <QScreen>
#include <QString>
#include <algorithm>
#include <utility>

#include "framework/toolkit/Application.h"
#include "framework/toolkit/MenuBar.h"
#include "framework/toolkit/ShortcutText.h"

namespace {

QString ToQt(const std::string& text) { return QString::fromStdString(text); }

void AddItem(QWidget& menu, const std::shared_ptr<MenuItem>& item);

// A submenu for an item that has children, a separator for "-", a command
// otherwise.
void AddChildren(QMenu& menu, const MenuItem& parent) {
  for (std::size_t i = 0; i < parent.Count(); ++i) {
    AddItem(menu, parent.Item(i));
  }
}

void AddItem(QWidget& menu, const std::shared_ptr<MenuItem>& item) {
  if (item->IsSeparator()) {
    auto* separator = new QAction(&menu);  // owned by the menu
    separator->setSeparator(true);
    menu.addAction(separator);
    return;
  }
  QAction* action = nullptr;
  if (item->Count() > 0 || dynamic_cast<QMenuBar*>(&menu) != nullptr) {
    auto* submenu = new QMenu(ToQt(item->Text()), &menu);  // owned by the menu
    AddChildren(*submenu, *item);
    action = submenu->menuAction();
  } else {
    action = new QAction(ToQt(item->Text()), &menu);  // owned by the menu
    const std::string shortcut = PortableShortcutText(item->KeyboardShortcut().value_or(""));
    // Built from the text, not a standard key: the platform's table of
    // standard keys is empty on some platforms, offscreen among them.
    action->setShortcut(QKeySequence::fromString(ToQt(shortcut), QKeySequence::PortableText));
    const std::weak_ptr<MenuItem> weak = item;
    QObject::connect(action, &QAction::triggered, [weak] {
      Application::Dispatch([&weak] {
        if (auto chosen = weak.lock()) {
          chosen->Action();
        }
      });
    });
  }
  action->setObjectName(ToQt(item->Name()));
  action->setEnabled(item->AutoEnable());
  menu.addAction(action);
}

Qt::WindowFlags FlagsFor(const WindowSettings& settings) {
  Qt::WindowFlags flags =
      Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
  flags.setFlag(Qt::WindowCloseButtonHint, settings.CloseButton);
  flags.setFlag(Qt::WindowMaximizeButtonHint, settings.MaximizeButton);
  flags.setFlag(Qt::WindowMinimizeButtonHint, settings.MinimizeButton);
  return flags;
}

// Wholly outside every screen: somewhere a window manager would not leave
// it, and a Wayland compositor would not even put it.
bool OffEveryScreen(const QRect& geometry) {
  return std::ranges::none_of(QGuiApplication::screens(),
                              [&](const QScreen* screen) { return screen->geometry().intersects(geometry); });
}

bool NativeWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

}  // namespace

struct Window::Impl {
  QMainWindow widget;
};

Window::Window() : impl_(std::make_unique<Impl>()) {}

Window::~Window() = default;

std::vector<std::shared_ptr<Window>>& Window::OpenWindows() {
  static std::vector<std::shared_ptr<Window>> windows;
  return windows;
}

void Window::CloseAll() {
  // Moved out first: a window's destructor must not see a half-cleared list.
  std::vector<std::shared_ptr<Window>> closing;
  closing.swap(OpenWindows());
}

void Window::Construct() {
  Layout();
  CreateControls();
  constructed_ = true;
  if (OpenWindows().empty()) {
    Application::AtTheEnd(CloseAll);
  }
  OpenWindows().push_back(shared_from_this());
  ApplyVisibility();
}

void Window::Adopt(Control& control) {
  control.owner_ = weak_from_this();
  control.index_ = nextControlIndex_++;
}

void Window::AddControl(const std::string& name, std::shared_ptr<Control> control) {
  control->name_ = name;
  controls_.push_back(std::move(control));
}

std::shared_ptr<Control> Window::FindControl(const std::string& name) const {
  for (const auto& control : controls_) {
    if (control->Name() == name) {
      return control;
    }
  }
  return nullptr;
}

void Window::ApplySettings(const WindowSettings& settings) {
  settings_ = settings;
  QMainWindow& widget = impl_->widget;
  widget.setWindowFlags(FlagsFor(settings));
  if (settings.Resizeable) {
    widget.setMinimumSize(settings.MinWidth, settings.MinHeight);
    widget.setMaximumSize(settings.MaxWidth, settings.MaxHeight);
    widget.resize(settings.Width, settings.Height);
  } else {
    widget.setFixedSize(settings.Width, settings.Height);
  }
  // Without a colour of its own the window keeps the standard background.
  QPalette palette;
  if (settings.HasBackColor) {
    palette.setColor(QPalette::Window,
                     QColor(settings.BackColor.Red, settings.BackColor.Green, settings.BackColor.Blue));
  }
  widget.setPalette(palette);
  widget.setAutoFillBackground(settings.HasBackColor);
  widget.setWindowTitle(ToQt(settings.Title));
  if (QWidget* bar = widget.menuWidget()) {
    bar->setVisible(settings.MenuBarVisible);
  }
  if (constructed_) {
    ApplyVisibility();
  }
}

void Window::ApplyVisibility() {
  if (!settings_.Visible) {
    impl_->widget.hide();
    return;
  }
  Application::WhenOpened([weak = weak_from_this()] {
    if (const auto window = weak.lock(); window && window->settings_.Visible) {
      window->Show();
    }
  });
}

void Window::Show() {
  QMainWindow& widget = impl_->widget;
  if (settings_.FullScreen) {
    widget.showFullScreen();
    return;
  }
  if (outOfSightWhenOffScreen_ && !widget.isVisible() && OffEveryScreen(QRect(widget.pos(), widget.size()))) {
    // A window meant to be out of sight. A Wayland client cannot place one,
    // so it stays unmapped; on X11 it is shown where it stands, without the
    // window manager, which would frame it, list it, focus it and pull it
    // back on screen.
    if (NativeWayland()) {
      return;
    }
    widget.setWindowFlag(Qt::X11BypassWindowManagerHint, true);
    widget.setAttribute(Qt::WA_ShowWithoutActivating, true);
  }
  widget.showNormal();
}

void Window::SetMenuBar(std::shared_ptr<class MenuBar> menuBar) {
  menuBar_ = std::move(menuBar);
  auto* bar = new QMenuBar();  // the window takes it over, and drops the old one
  if (menuBar_) {
    for (std::size_t i = 0; i < menuBar_->Count(); ++i) {
      AddItem(*bar, menuBar_->Item(i));
    }
  }
  impl_->widget.setMenuBar(bar);
  bar->setVisible(settings_.MenuBarVisible);
}

int Window::Top() const { return impl_->widget.y(); }

void Window::SetTop(int top) { impl_->widget.move(impl_->widget.x(), top); }

int Window::Left() const { return impl_->widget.x(); }

void Window::SetLeft(int left) { impl_->widget.move(left, impl_->widget.y()); }
