#include "accessiblecontrols.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QHash>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyleOption>

#include <algorithm>
#include <vector>

namespace {

constexpr char kRoleProperty[] = "accessibleRoleOverride";
constexpr int kClickedButton = -1;
constexpr int kTickableList = -2;
constexpr int kAlert = -3;
constexpr int kFocusHandedOn = -4;
constexpr int kReadOnlyLine = -5;

// What "Toggle" does to a row of each list announced so.
QHash<const QObject *, std::function<void(int)>> &Toggles()
{
    static QHash<const QObject *, std::function<void(int)>> toggles;
    return toggles;
}

class ClickedButton : public QAccessibleWidget
{
public:
    explicit ClickedButton(QAbstractButton *button)
        : QAccessibleWidget(button, QAccessible::Button)
    {}

    [[nodiscard]] QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        const QAbstractButton *b = Button();
        // a button that stays down is a toggle: checkable, and pressed while it is down
        if (b->isCheckable()) {
            s.checkable = true;
            s.checked = b->isChecked();
        }
        s.pressed = b->isDown() || (b->isCheckable() && b->isChecked());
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
            // The click comes after the press has been answered: a box the click opens
            // must not hold the screen reader's call until the box is closed. A click on
            // a disabled button does nothing.
            QMetaObject::invokeMethod(Button(), &QAbstractButton::click, Qt::QueuedConnection);
            return;
        }
        QAccessibleWidget::doAction(name);
    }

    [[nodiscard]] QStringList keyBindingsForAction(const QString &name) const override
    {
        if (name == pressAction() || name == toggleAction())
            return {widget()->accessibleDescription()};
        return QAccessibleWidget::keyBindingsForAction(name);
    }

private:
    [[nodiscard]] QAbstractButton *Button() const { return static_cast<QAbstractButton *>(widget()); }
};

// One row of a tickable list: its text, its mark and its selection, and "Toggle".
class TickableRow final : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    TickableRow(QAbstractItemView *view, const QModelIndex &index)
        : view_(view)
        , index_(index)
    {}

    [[nodiscard]] bool isValid() const override { return view_ && index_.isValid(); }
    [[nodiscard]] QObject *object() const override { return nullptr; }
    [[nodiscard]] QWindow *window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    [[nodiscard]] QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(view_); }
    [[nodiscard]] QAccessibleInterface *child(int) const override { return nullptr; }
    [[nodiscard]] QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    [[nodiscard]] int childCount() const override { return 0; }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    [[nodiscard]] QAccessible::Role role() const override { return QAccessible::ListItem; }
    void setText(QAccessible::Text, const QString &) override {}

    [[nodiscard]] QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name && isValid() ? index_.data(Qt::DisplayRole).toString() : QString();
    }

    [[nodiscard]] QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect r = view_->visualRect(index_);
        return {view_->viewport()->mapToGlobal(r.topLeft()), r.size()};
    }

    [[nodiscard]] QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const QRect shown(view_->viewport()->mapToGlobal(QPoint(0, 0)), view_->viewport()->size());
        s.invisible = !view_->isVisible() || !shown.intersects(rect());
        s.offscreen = s.invisible;
        s.selectable = true;
        s.focusable = true;
        s.selected = view_->selectionModel() && view_->selectionModel()->isSelected(index_);
        s.focused = view_->hasFocus() && view_->currentIndex() == index_;
        s.checkable = true;
        s.checked = index_.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
        return s;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    [[nodiscard]] QStringList actionNames() const override { return {toggleAction()}; }

    void doAction(const QString &name) override
    {
        if (name != toggleAction() || !isValid())
            return;
        if (const auto toggle = Toggles().value(view_))
            toggle(index_.row());
    }

    [[nodiscard]] QStringList keyBindingsForAction(const QString &name) const override
    {
        return name == toggleAction() ? QStringList{QKeySequence(Qt::Key_Space).toString(QKeySequence::NativeText)}
                                      : QStringList();
    }

private:
    QPointer<QAbstractItemView> view_;
    QPersistentModelIndex index_;
};

// The list whose children are its rows. Each row's interface is made when it is first
// asked for and kept while the row lives, so that it keeps its id.
class TickableList final : public QAccessibleWidget
{
public:
    explicit TickableList(QAbstractItemView *view)
        : QAccessibleWidget(view, QAccessible::List)
    {
        QAbstractItemModel *model = view->model();
        ids_.resize(std::size_t(model ? model->rowCount(view->rootIndex()) : 0));
        if (!model)
            return;
        // A film that comes or goes is told from the list, with the row it stands in; a
        // mark that changes is told from its row.
        QObject::connect(model, &QAbstractItemModel::rowsInserted, &receiver_,
                         [this](const QModelIndex &parent, int first, int last) {
                             if (parent.isValid())
                                 return;
                             ids_.insert(ids_.begin() + first, std::size_t(last) - std::size_t(first) + 1, 0);
                             Tell(first, last, QAccessible::ObjectCreated);
                         });
        QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, &receiver_,
                         [this](const QModelIndex &parent, int first, int last) {
                             if (parent.isValid())
                                 return;
                             Tell(first, last, QAccessible::ObjectDestroyed);
                             Drop(first, last + 1);
                             ids_.erase(ids_.begin() + first, ids_.begin() + last + 1);
                         });
        QObject::connect(model, &QAbstractItemModel::dataChanged, &receiver_,
                         [this](const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
                             if (roles.isEmpty() || roles.contains(Qt::CheckStateRole))
                                 TellMarks(topLeft.row(), bottomRight.row());
                         });
        QObject::connect(model, &QAbstractItemModel::modelReset, &receiver_, [this, model] {
            Drop(0, int(ids_.size()));
            ids_.assign(std::size_t(model->rowCount()), 0);
        });
    }

    ~TickableList() override { Drop(0, int(ids_.size())); }

    [[nodiscard]] int childCount() const override { return int(ids_.size()); }

    [[nodiscard]] QAccessibleInterface *child(int i) const override
    {
        if (i < 0 || i >= childCount())
            return nullptr;
        QAccessible::Id &id = ids_[std::size_t(i)];
        if (id == 0)
            id = QAccessible::registerAccessibleInterface(new TickableRow(View(), View()->model()->index(i, 0)));
        return QAccessible::accessibleInterface(id);
    }

    [[nodiscard]] int indexOfChild(const QAccessibleInterface *child) const override
    {
        const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface *>(child));
        const auto at = std::find(ids_.begin(), ids_.end(), id);
        return at == ids_.end() ? -1 : int(at - ids_.begin());
    }

    [[nodiscard]] QAccessibleInterface *childAt(int x, int y) const override
    {
        const QModelIndex index = View()->indexAt(View()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }

    [[nodiscard]] QAccessibleInterface *focusChild() const override
    {
        return View()->hasFocus() && View()->currentIndex().isValid() ? child(View()->currentIndex().row()) : nullptr;
    }

private:
    [[nodiscard]] QAbstractItemView *View() const { return static_cast<QAbstractItemView *>(widget()); }

    void Tell(int first, int last, QAccessible::Event what) const
    {
        if (!QAccessible::isActive())
            return;
        for (int i = first; i <= last; ++i) {
            QAccessibleEvent event(child(i), what);
            QAccessible::updateAccessibility(&event);
        }
    }

    void TellMarks(int first, int last) const
    {
        if (!QAccessible::isActive())
            return;
        QAccessible::State checked;
        checked.checked = true;
        for (int i = first; i <= last; ++i) {
            QAccessibleStateChangeEvent event(child(i), checked);
            QAccessible::updateAccessibility(&event);
        }
    }

    void Drop(int from, int to)
    {
        for (int i = from; i < to; ++i) {
            if (const QAccessible::Id id = ids_[std::size_t(i)])
                QAccessible::deleteAccessibleInterface(id);
        }
    }

    mutable std::vector<QAccessible::Id> ids_;
    QObject receiver_;
};

// A notice: its text is its name, and its appearing is told at once.
class Alert final : public QAccessibleWidget
{
public:
    explicit Alert(QLabel *label)
        : QAccessibleWidget(label, QAccessible::AlertMessage)
    {}

    [[nodiscard]] QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<QLabel *>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

// A part of a control that hands its focus on to the control (a text view's viewport, a
// box's button row): the control and the button say they have the focus, the part does not.
class FocusHandedOn final : public QAccessibleWidget
{
public:
    FocusHandedOn(QWidget *widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role)
    {}

    [[nodiscard]] QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.focused = false;
        s.focusable = false;
        return s;
    }
};

// A line that can be read, selected and copied but not changed: Qt's own interface calls
// every line edit editable, read-only or not.
class ReadOnlyLine final : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit ReadOnlyLine(QLineEdit *line)
        : QAccessibleWidget(line, QAccessible::EditableText)
    {}

    [[nodiscard]] QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Value ? Line()->text() : QAccessibleWidget::text(t);
    }

    [[nodiscard]] QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.selectableText = true;
        return s;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::TextInterface ? static_cast<QAccessibleTextInterface *>(this)
                                                  : QAccessibleWidget::interface_cast(type);
    }

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex == 0 && Line()->hasSelectedText()) {
            *startOffset = Line()->selectionStart();
            *endOffset = *startOffset + Line()->selectionLength();
        }
    }
    [[nodiscard]] int selectionCount() const override { return Line()->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int) override { Line()->deselect(); }
    void setSelection(int, int startOffset, int endOffset) override
    {
        Line()->setSelection(startOffset, endOffset - startOffset);
    }
    [[nodiscard]] int cursorPosition() const override { return Line()->cursorPosition(); }
    void setCursorPosition(int position) override { Line()->setCursorPosition(position); }
    [[nodiscard]] QString text(int startOffset, int endOffset) const override
    {
        return Line()->text().mid(startOffset, endOffset - startOffset);
    }
    [[nodiscard]] int characterCount() const override { return int(Line()->text().size()); }
    [[nodiscard]] QRect characterRect(int offset) const override
    {
        const QFontMetrics metrics = Line()->fontMetrics();
        const QString text = Line()->text();
        const QRect cursor = Line()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const int x = cursor.left() + metrics.horizontalAdvance(text.left(offset))
                      - metrics.horizontalAdvance(text.left(Line()->cursorPosition()));
        const QRect r(x, cursor.top(), metrics.horizontalAdvance(text.mid(offset, 1)), cursor.height());
        return {Line()->mapToGlobal(r.topLeft()), r.size()};
    }
    [[nodiscard]] int offsetAtPoint(const QPoint &point) const override
    {
        return Line()->cursorPositionAt(Line()->mapFromGlobal(point));
    }
    void scrollToSubstring(int startIndex, int) override { Line()->setCursorPosition(startIndex); }
    [[nodiscard]] QString attributes(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    [[nodiscard]] QLineEdit *Line() const { return static_cast<QLineEdit *>(widget()); }
};

// The interface of a widget that Mark gave one of the program's own roles, or null where
// the widget is not of the kind the role is for.
QAccessibleInterface *MarkedInterface(QWidget *widget, int role)
{
    switch (role) {
    case kFocusHandedOn:
        return new FocusHandedOn(widget, QAccessible::Client);
    case kReadOnlyLine: {
        auto *line = qobject_cast<QLineEdit *>(widget);
        return line ? new ReadOnlyLine(line) : nullptr;
    }
    case kAlert: {
        auto *label = qobject_cast<QLabel *>(widget);
        return label ? new Alert(label) : nullptr;
    }
    case kClickedButton: {
        auto *button = qobject_cast<QAbstractButton *>(widget);
        return button ? new ClickedButton(button) : nullptr;
    }
    case kTickableList: {
        auto *view = qobject_cast<QAbstractItemView *>(widget);
        return view ? new TickableList(view) : nullptr;
    }
    default:
        return new QAccessibleWidget(widget, QAccessible::Role(role));
    }
}

QAccessibleInterface *Factory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (qobject_cast<QDialogButtonBox *>(object))
        return new FocusHandedOn(widget, QAccessible::Grouping);
    const QVariant role = widget->property(kRoleProperty);
    return role.isValid() ? MarkedInterface(widget, role.toInt()) : nullptr;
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

void AnnounceTickableRows(QAbstractItemView *list, std::function<void(int row)> toggle)
{
    Toggles().insert(list, std::move(toggle));
    QObject::connect(list, &QObject::destroyed, list, [list] { Toggles().remove(list); });
    Mark(list, kTickableList);
}

void AnnounceAsAlert(QLabel *label)
{
    Mark(label, kAlert);
}

void AnnounceAgain(QLabel *alert)
{
    QAccessibleEvent shown(alert, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

void AnnounceAsReadOnly(QLineEdit *field)
{
    Mark(field, kReadOnlyLine);
}

void FocusIsTheControls(QAbstractScrollArea *control)
{
    Mark(control->viewport(), kFocusHandedOn);
}

namespace {

// Keys that a control of the platform's own answers, where Qt's does not.
class KeyboardReach final : public QObject
{
public:
    using QObject::QObject;

    static KeyboardReach &Instance()
    {
        static KeyboardReach reach;
        return reach;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        auto *widget = static_cast<QWidget *>(watched);
#ifndef Q_OS_WIN // Qt on Windows leaves Shift+F10 to the system, whose context-menu message it answers
        if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier)
            return OpenContextMenu(widget);
#endif
        auto *picker = qobject_cast<QDateTimeEdit *>(widget);
        const bool opens = (key->key() == Qt::Key_F4 && key->modifiers() == Qt::NoModifier)
                           || (key->key() == Qt::Key_Down && key->modifiers() == Qt::AltModifier);
        if (picker && picker->calendarPopup() && opens)
            return OpenCalendar(picker);
        return false;
    }

private:
    // Where the Menu key opens it: at the text cursor.
    static bool OpenContextMenu(QWidget *field)
    {
        const QPoint at = field->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, field->mapToGlobal(at));
        QCoreApplication::sendEvent(field, &menu);
        return true;
    }

    // The picker opens its calendar only on a press of its arrow, so the key presses it.
    static bool OpenCalendar(QDateTimeEdit *picker)
    {
        QStyleOptionComboBox option;
        option.initFrom(picker);
        option.editable = true;
        option.subControls = QStyle::SC_All;
        const QPointF arrow
            = picker->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, picker).center();
        QMouseEvent press(QEvent::MouseButtonPress, arrow, picker->mapToGlobal(arrow), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(picker, &press);
        return true;
    }
};

} // namespace

void ReachFromKeyboard(QWidget *control)
{
    control->installEventFilter(&KeyboardReach::Instance());
}
