/*
 * Gives marked widgets an accessibility interface of our own. Each public function stores a role
 * number as a property on its widget, and the factory, installed at the first mark, reads that
 * number when Qt asks for the widget's interface. Unmarked objects get null, which leaves them to
 * Qt's other factories.
 */
#include "accessiblecontrols.h"

#include <QAbstractButton>
#include <QAccessibleWidget>

namespace {

constexpr char kRoleProperty[] = "accessibleRoleOverride";
// Negative, so it cannot be mistaken for a QAccessible::Role, which shares the property.
constexpr int kClickedButton = -1;

class ClickedButton : public QAccessibleWidget
{
public:
    // The role is settled here, while state and actions ask isCheckable() each time: make a button
    // checkable before its interface is made.
    explicit ClickedButton(QAbstractButton *button)
        : QAccessibleWidget(button, button->isCheckable() ? QAccessible::CheckBox : QAccessible::Button)
    {}

    [[nodiscard]] QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        const QAbstractButton *b = Button();
        if (b->isCheckable()) {
            s.checkable = true;
            s.checked = b->isChecked();
        }
        s.pressed = b->isDown();
        return s;
    }

    [[nodiscard]] QStringList actionNames() const override
    {
        QStringList names{pressAction()};
        if (Button()->isCheckable())
            names << toggleAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &name) override
    {
        if (name == pressAction() || name == toggleAction()) {
            Button()->click(); // does nothing while the button is disabled
            return;
        }
        QAccessibleWidget::doAction(name);
    }

    // The widget's accessible description doubles as the key text, so it must hold a shortcut, as
    // "Space" does for a go button.
    [[nodiscard]] QStringList keyBindingsForAction(const QString &name) const override
    {
        if (name == pressAction() || name == toggleAction())
            return {widget()->accessibleDescription()};
        return QAccessibleWidget::keyBindingsForAction(name);
    }

private:
    // The cast holds because the constructor takes nothing but a QAbstractButton.
    [[nodiscard]] QAbstractButton *Button() const { return static_cast<QAbstractButton *>(widget()); }
};

// The class name is ignored: the property alone decides, so subclasses need no entry of their own.
QAccessibleInterface *Factory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    const QVariant role = object->property(kRoleProperty);
    if (!role.isValid())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (role.toInt() == kClickedButton) {
        auto *button = qobject_cast<QAbstractButton *>(widget);
        return button ? new ClickedButton(button) : nullptr;
    }
    return new QAccessibleWidget(widget, QAccessible::Role(role.toInt()));
}

void Mark(QWidget *widget, int role)
{
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    Q_UNUSED(installed)
    widget->setProperty(kRoleProperty, role);
    // An interface made before this, as the first accessibility event of the widget made
    // one, would stay in use: drop it, and the next question makes ours.
    if (QAccessibleInterface *made = QAccessible::queryAccessibleInterface(widget))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

} // namespace

void PressClicks(QAbstractButton *button)
{
    Mark(button, kClickedButton);
}

void AnnounceAsToolBar(QWidget *bar)
{
    Mark(bar, QAccessible::ToolBar);
}

void AnnounceAsDialog(QWidget *window)
{
    Mark(window, QAccessible::Dialog);
}
