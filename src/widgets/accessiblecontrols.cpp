#include "accessiblecontrols.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCalendarWidget>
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
#include <QTableView>

#include <algorithm>
#include <array>
#include <vector>

namespace {

constexpr char kRoleProperty[] = "accessibleRoleOverride";
// The program's own roles are negative so that they cannot collide with QAccessible::Role values,
// which share the same property and are not negative.
constexpr int kClickedButton = -1;
constexpr int kTickableList = -2;
constexpr int kAlert = -3;
constexpr int kFocusHandedOn = -4;
constexpr int kReadOnlyLine = -5;

// What "Toggle" does to a row of each list announced so.
QHash<const QObject *, std::function<void(int)>> &Toggles()
{
    // Keyed by the list's address, so an entry has to go when its list does; AnnounceTickableRows
    // sees to that.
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
        // A plain button counts as pressed only while it is held down; a checkable one also while
        // it is checked, with the mouse long released.
        s.pressed = b->isDown() || (b->isCheckable() && b->isChecked());
        return s;
    }

    [[nodiscard]] QStringList actionNames() const override
    {
        QStringList names{pressAction()};
        // "Toggle" is offered only where there is a state to toggle, though doAction takes either
        // name and clicks once for both.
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
        // The shortcut is read from the widget's accessible description, so that text has to hold
        // the keys and not a general explanation.
        if (name == pressAction() || name == toggleAction())
            return {widget()->accessibleDescription()};
        return QAccessibleWidget::keyBindingsForAction(name);
    }

private:
    // The cast holds because the constructor takes nothing but a QAbstractButton.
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
    [[nodiscard]] QAccessible::Role role() const override { return QAccessible::CheckBox; }
    void setText(QAccessible::Text, const QString &) override {}

    [[nodiscard]] QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name && isValid() ? index_.data(Qt::DisplayRole).toString() : QString();
    }

    [[nodiscard]] QRect rect() const override
    {
        if (!isValid())
            return {};
        // visualRect() answers in viewport coordinates while accessibility wants screen ones, so
        // the corner is mapped and the size kept.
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
        // A row counts as visible if any part of it lies in the viewport: in one 100 pixels high,
        // a row at 90 is visible and one at 120 is not.
        const QRect shown(view_->viewport()->mapToGlobal(QPoint(0, 0)), view_->viewport()->size());
        s.invisible = !view_->isVisible() || !shown.intersects(rect());
        s.offscreen = s.invisible;
        s.selectable = true;
        s.focusable = true;
        s.selected = view_->selectionModel() && view_->selectionModel()->isSelected(index_);
        // The keyboard focus belongs to the list; the current row stands for it while the list has
        // it.
        s.focused = view_->hasFocus() && view_->currentIndex() == index_;
        s.checkable = true;
        // Only a full tick counts: a partly checked row, or one whose model gives no check state,
        // is reported as unchecked.
        s.checked = index_.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
        return s;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // This class has two interface bases, so the cast is needed to hand out the address of the
        // action part. Without this answer Qt would not find "Toggle" at all.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    [[nodiscard]] QStringList actionNames() const override { return {toggleAction()}; }

    void doAction(const QString &name) override
    {
        if (name != toggleAction() || !isValid())
            return;
        // value() copies the function out of the map, so the call stays valid even if the entry is
        // changed while it runs. A list without an entry gives an empty function and nothing
        // happens.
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
//
// It is a table of one column: a screen reader asks a table for its size and its selected
// rows in one call each, where it counts a list's rows by asking every row in turn (Orca 43
// does so each time the list takes the focus, for a minute at 100,000 films).
class TickableList final : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    explicit TickableList(QAbstractItemView *view)
        : QAccessibleWidget(view, QAccessible::Table)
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
                             Say(QStringLiteral("Фильм добавлен: "), first, last);
                         });
        QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, &receiver_,
                         [this](const QModelIndex &parent, int first, int last) {
                             if (parent.isValid())
                                 return;
                             Tell(first, last, QAccessible::ObjectDestroyed);
                             Say(QStringLiteral("Фильм удалён: "), first, last);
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

    // The row interfaces are registered with Qt under their ids and do not die with the vector, so
    // they are deleted here.
    ~TickableList() override { Drop(0, int(ids_.size())); }

    [[nodiscard]] int childCount() const override { return int(ids_.size()); }

    [[nodiscard]] QAccessibleInterface *child(int i) const override
    {
        if (i < 0 || i >= childCount())
            return nullptr;
        // A reference, so that the id made below is stored for the next call. This is why ids_ is
        // mutable: a const question may create the row.
        QAccessible::Id &id = ids_[std::size_t(i)];
        if (id == 0)
            id = QAccessible::registerAccessibleInterface(new TickableRow(View(), View()->model()->index(i, 0)));
        return QAccessible::accessibleInterface(id);
    }

    [[nodiscard]] int indexOfChild(const QAccessibleInterface *child) const override
    {
        // uniqueId() takes a non-const pointer; the child is not changed by it.
        const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface *>(child));
        const auto at = std::find(ids_.begin(), ids_.end(), id);
        return at == ids_.end() ? -1 : int(at - ids_.begin());
    }

    [[nodiscard]] QAccessibleInterface *childAt(int x, int y) const override
    {
        // The point comes in screen coordinates. Below the last row indexAt() gives an invalid
        // index, and the answer is null.
        const QModelIndex index = View()->indexAt(View()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }

    [[nodiscard]] QAccessibleInterface *focusChild() const override
    {
        return View()->hasFocus() && View()->currentIndex().isValid() ? child(View()->currentIndex().row()) : nullptr;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::TableInterface ? static_cast<QAccessibleTableInterface *>(this)
                                                   : QAccessibleWidget::interface_cast(type);
    }

    [[nodiscard]] QAccessibleInterface *caption() const override { return nullptr; }
    [[nodiscard]] QAccessibleInterface *summary() const override { return nullptr; }
    [[nodiscard]] QAccessibleInterface *cellAt(int row, int column) const override
    {
        return column == 0 ? child(row) : nullptr;
    }
    [[nodiscard]] int selectedCellCount() const override { return int(selectedRows().size()); }
    [[nodiscard]] QList<QAccessibleInterface *> selectedCells() const override
    {
        QList<QAccessibleInterface *> cells;
        for (const int row : selectedRows())
            cells << child(row);
        return cells;
    }
    [[nodiscard]] QString columnDescription(int) const override { return {}; }
    [[nodiscard]] QString rowDescription(int) const override { return {}; }
    [[nodiscard]] int selectedColumnCount() const override { return 0; }
    [[nodiscard]] int selectedRowCount() const override { return int(selectedRows().size()); }
    [[nodiscard]] int columnCount() const override { return 1; }
    [[nodiscard]] int rowCount() const override { return childCount(); }
    [[nodiscard]] QList<int> selectedColumns() const override { return {}; }
    [[nodiscard]] QList<int> selectedRows() const override
    {
        QList<int> rows;
        if (const QItemSelectionModel *selection = View()->selectionModel()) {
            for (const QModelIndex &index : selection->selectedRows())
                rows << index.row();
        }
        return rows;
    }
    [[nodiscard]] bool isColumnSelected(int) const override { return false; }
    [[nodiscard]] bool isRowSelected(int row) const override
    {
        const QItemSelectionModel *selection = View()->selectionModel();
        return selection && selection->isRowSelected(row, View()->rootIndex());
    }
    // The selection is the user's: a screen reader reads it, the keys change it.
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent *) override {}

private:
    [[nodiscard]] QAbstractItemView *View() const { return static_cast<QAbstractItemView *>(widget()); }

    void Tell(int first, int last, QAccessible::Event what) const
    {
        // With no assistive technology listening, no event is sent, and child() makes no row
        // interfaces just to announce them.
        if (!QAccessible::isActive())
            return;
        for (int i = first; i <= last; ++i) {
            QAccessibleEvent event(child(i), what);
            QAccessible::updateAccessibility(&event);
        }
    }

    // A film the user added or deleted is said, wherever the focus is: the events of the
    // rows alone are not spoken. The list read at the start is not.
    void Say(const QString &what, int first, int last) const
    {
        if (!View()->isVisible())
            return;
        for (int i = first; i <= last; ++i)
            Announce(View(), what + View()->model()->index(i, 0, View()->rootIndex()).data().toString());
    }

    void TellMarks(int first, int last) const
    {
        if (!QAccessible::isActive())
            return;
        // The event names the states that changed, not their new values: the checked bit is set
        // for a removed tick as well, and the listener reads the row's state() for the result.
        QAccessible::State checked;
        checked.checked = true;
        for (int i = first; i <= last; ++i) {
            QAccessibleStateChangeEvent event(child(i), checked);
            QAccessible::updateAccessibility(&event);
        }
    }

    void Drop(int from, int to)
    {
        // Covers from up to but not including to, and skips rows never asked for. The deleted ids
        // stay in the vector, so a caller that goes on using it must erase or overwrite them at
        // once.
        for (int i = from; i < to; ++i) {
            if (const QAccessible::Id id = ids_[std::size_t(i)])
                QAccessible::deleteAccessibleInterface(id);
        }
    }

    mutable std::vector<QAccessible::Id> ids_;
    // The context object of the model connections. As the last member it is destroyed first, which
    // cuts the connections before ids_ goes; a model that outlives the list's interface then calls
    // nothing.
    QObject receiver_;
};

// A notice: its text is its name, and its appearing is told at once. Orca 43 speaks an
// alert only as a window; before Qt 6.8 gives the announcement, a notice is a notification,
// which it speaks as it shows.
class Alert final : public QAccessibleWidget
{
public:
    explicit Alert(QLabel *label)
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        : QAccessibleWidget(label, QAccessible::AlertMessage)
#else
        : QAccessibleWidget(label, QAccessible::Notification)
#endif
    {}

    [[nodiscard]] QString text(QAccessible::Text t) const override
    {
        // A name set on the label explicitly wins over its text.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<QLabel *>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
// What is announced, before Qt 6.8: a notification of the announcing control's window,
// named by the text, that tells of itself as it shows, which Orca 43 speaks at once.
class Notice final : public QAccessibleInterface
{
public:
    [[nodiscard]] bool isValid() const override { return true; }
    [[nodiscard]] QObject *object() const override { return nullptr; }
    [[nodiscard]] QWindow *window() const override { return from_ ? from_->window()->windowHandle() : nullptr; }
    [[nodiscard]] QAccessibleInterface *parent() const override
    {
        return from_ ? QAccessible::queryAccessibleInterface(from_->window()) : nullptr;
    }
    [[nodiscard]] QAccessibleInterface *child(int) const override { return nullptr; }
    [[nodiscard]] QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    [[nodiscard]] int childCount() const override { return 0; }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    [[nodiscard]] QAccessible::Role role() const override { return QAccessible::Notification; }
    [[nodiscard]] QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? text_ : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    [[nodiscard]] QRect rect() const override { return {}; }
    [[nodiscard]] QAccessible::State state() const override { return {}; }

    // A screen reader asks a notice its name after the event, when the next one may have
    // come: each of the last few keeps its own.
    static void Say(QWidget *from, const QString &text)
    {
        static std::array<QAccessible::Id, 8> ids = [] {
            std::array<QAccessible::Id, 8> made{};
            for (QAccessible::Id &id : made)
                id = QAccessible::registerAccessibleInterface(new Notice);
            return made;
        }();
        static std::size_t next = 0;
        auto *notice = static_cast<Notice *>(QAccessible::accessibleInterface(ids[next++ % ids.size()]));
        notice->from_ = from;
        notice->text_ = text;
        QAccessibleEvent shown(notice, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shown);
    }

private:
    QPointer<QWidget> from_;
    QString text_;
};
#endif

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
        // Cleared after the base class has filled the state in, because hasFocus() follows a focus
        // proxy and would report the control's focus for this part too.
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
    // The role stays that of an edit field; the readOnly state tells the difference. The text
    // interface serves reading, selecting and moving the cursor, with no way to change the text.
    explicit ReadOnlyLine(QLineEdit *line)
        : QAccessibleWidget(line, QAccessible::EditableText)
    {}

    [[nodiscard]] QString text(QAccessible::Text t) const override
    {
        // The content is the value; name and description are left to the base class, so a label's
        // caption is not replaced by what the field holds.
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
        // A line edit has at most one selection, number 0, and the end offset lies after its last
        // character: "ell" in "Hello" gives 1 and 4. Any other number gives 0 and 0.
        if (selectionIndex == 0 && Line()->hasSelectedText()) {
            *startOffset = Line()->selectionStart();
            *endOffset = *startOffset + Line()->selectionLength();
        }
    }
    [[nodiscard]] int selectionCount() const override { return Line()->hasSelectedText() ? 1 : 0; }
    // With room for one selection only, adding one replaces the present one.
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int) override { Line()->deselect(); }
    void setSelection(int, int startOffset, int endOffset) override
    {
        // Offsets become start and length: 1 and 4 select three characters from position 1.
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
        // Measured from the cursor, whose place on screen already includes any sideways scrolling
        // of the line. With characters 8 pixels wide, the cursor before character 5 at x 42 and
        // offset 2, x is 42 + 16 - 40 = 18.
        const int x = cursor.left() + metrics.horizontalAdvance(text.left(offset))
                      - metrics.horizontalAdvance(text.left(Line()->cursorPosition()));
        const QRect r(x, cursor.top(), metrics.horizontalAdvance(text.mid(offset, 1)), cursor.height());
        return {Line()->mapToGlobal(r.topLeft()), r.size()};
    }
    [[nodiscard]] int offsetAtPoint(const QPoint &point) const override
    {
        return Line()->cursorPositionAt(Line()->mapFromGlobal(point));
    }
    // Moving the cursor makes the line scroll to it; the end of the substring is not considered.
    void scrollToSubstring(int startIndex, int) override { Line()->setCursorPosition(startIndex); }
    [[nodiscard]] QString attributes(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        // The whole line is reported as one run without attributes, so a reader need not ask again
        // for each character.
        return {};
    }

private:
    [[nodiscard]] QLineEdit *Line() const { return static_cast<QLineEdit *>(widget()); }
};

// The interface of a widget that Mark gave one of the program's own roles, or null where
// the widget is not of the kind the role is for.
QAccessibleInterface *MarkedInterface(QWidget *widget, int role)
{
    // The casts below guard against a mark on the wrong kind of widget: null sends Qt back to its
    // own interface.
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
        // Not one of the negative numbers, so it is a QAccessible::Role, as AnnounceAsToolBar and
        // AnnounceAsDialog pass it, and the plain widget interface is enough.
        return new QAccessibleWidget(widget, QAccessible::Role(role));
    }
}

QAccessibleInterface *Factory(const QString &, QObject *object)
{
    // Qt calls this for objects of every kind; null means "not ours" and lets it look further.
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    // Tested before the property, so a button box is a focus-free group whether it was marked or
    // not.
    if (qobject_cast<QDialogButtonBox *>(object))
        return new FocusHandedOn(widget, QAccessible::Grouping);
    const QVariant role = widget->property(kRoleProperty);
    return role.isValid() ? MarkedInterface(widget, role.toInt()) : nullptr;
}

void Mark(QWidget *widget, int role)
{
    // A static initializer runs once, so the factory is installed with the first mark and not
    // again with later ones.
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
    // The keys of a button that stays down leave the focus where it was: the new state is
    // told from the button, or nothing would say it.
    QObject::connect(button, &QAbstractButton::toggled, button, [button](bool down) {
        Announce(button, button->accessibleName() + (down ? QStringLiteral(": нажата") : QStringLiteral(": отжата")));
    });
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

void Announce(QWidget *from, const QString &text)
{
    if (!QAccessible::isActive())
        return;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // Orca 48 drops an announcement that follows another within a tenth of a second (a film
    // added, then the add button up) unless it comes from the focus: told from there, both are.
    QWidget *focus = QApplication::focusWidget();
    QAccessibleAnnouncementEvent announcement(focus ? focus : from, text);
    QAccessible::updateAccessibility(&announcement);
#else
    Notice::Say(from, text);
#endif
}

void AnnounceAgain(QLabel *alert)
{
    QAccessibleEvent shown(alert, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    Announce(alert, alert->text());
#endif
}

void AnnounceAsReadOnly(QLineEdit *field)
{
    Mark(field, kReadOnlyLine);
}

void FocusIsTheControls(QAbstractScrollArea *control)
{
    // The viewport is marked, not the control, which goes on reporting the focus as its own.
    Mark(control->viewport(), kFocusHandedOn);
}

namespace {

// Calls back with true as the watched widget shows, false as it hides.
class ShownOrHidden final : public QObject
{
public:
    ShownOrHidden(QObject *parent, std::function<void(bool)> shown)
        : QObject(parent)
        , shown_(std::move(shown))
    {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
            shown_(event->type() == QEvent::Show);
        return false;
    }

private:
    std::function<void(bool)> shown_;
};

// The month view of a picker's calendar: its days are told as a focus only while it is
// open (Qt's view tells each change of the date as one, the closed calendar's included),
// and it is named by its month and year, so that a day in it is heard as a date.
void KeepCalendarToItself(QDateTimeEdit *picker)
{
    static const char *const kKept = "calendarKeptToItself";
    if (picker->property(kKept).toBool())
        return;
    picker->setProperty(kKept, true);
    QCalendarWidget *calendar = picker->calendarWidget();
    auto *days = calendar ? calendar->findChild<QTableView *>() : nullptr;
    if (!days)
        return;
    const auto tell = [days](bool open) {
        if (open) {
            QObject::connect(days->selectionModel(), SIGNAL(currentChanged(QModelIndex, QModelIndex)), days,
                             SLOT(currentChanged(QModelIndex, QModelIndex)), Qt::UniqueConnection);
            // the day the calendar opens on is told, as the view tells a day moved to
            QMetaObject::invokeMethod(
                days,
                [days] {
                    const QModelIndex day = days->currentIndex();
                    days->selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
                    days->selectionModel()->setCurrentIndex(day, QItemSelectionModel::NoUpdate);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
                    // Orca 48 says only the day of a table that opens with the focus in it
                    Announce(days, days->accessibleName());
#endif
                },
                Qt::QueuedConnection);
        } else {
            QObject::disconnect(days->selectionModel(), SIGNAL(currentChanged(QModelIndex, QModelIndex)), days,
                                SLOT(currentChanged(QModelIndex, QModelIndex)));
        }
    };
    tell(false);
    auto *popup = calendar->window();
    popup->installEventFilter(new ShownOrHidden(popup, tell));
    const auto name = [calendar, days](int year, int month) {
        days->setAccessibleName(calendar->locale().standaloneMonthName(month) + u' ' + QString::number(year));
    };
    QObject::connect(calendar, &QCalendarWidget::currentPageChanged, days, name);
    name(calendar->yearShown(), calendar->monthShown());
}

// Keys that a control of the platform's own answers, where Qt's does not.
class KeyboardReach final : public QObject
{
public:
    using QObject::QObject;

    static KeyboardReach &Instance()
    {
        // The filter keeps no state of its own, so one object can serve any number of controls.
        static KeyboardReach reach;
        return reach;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::FocusIn:
            // a date come back to is typed afresh (a picker made where a gone one was, too)
            typing_.remove(watched);
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // the calendar is made as it is first opened, by a press on the arrow or a
            // key's press of it, not at start
            if (auto *picker = qobject_cast<QDateTimeEdit *>(watched); picker && picker->calendarPopup())
                KeepCalendarToItself(picker);
            return false;
        case QEvent::KeyPress:
            return watched->isWidgetType()
                   && AnswerKey(static_cast<QWidget *>(watched), static_cast<QKeyEvent *>(event));
        default:
            return false;
        }
    }

private:
    bool AnswerKey(QWidget *widget, const QKeyEvent *key)
    {
#ifndef Q_OS_WIN // Qt on Windows leaves Shift+F10 to the system, whose context-menu message it answers
        if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier)
            return OpenContextMenu(widget);
#endif
        auto *picker = qobject_cast<QDateTimeEdit *>(widget);
        const bool opens = (key->key() == Qt::Key_F4 && key->modifiers() == Qt::NoModifier)
                           || (key->key() == Qt::Key_Down && key->modifiers() == Qt::AltModifier);
        if (picker && picker->calendarPopup() && opens)
            return OpenCalendar(picker);
        if (picker && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab))
            SayTheSectionTabbedTo(picker);
        return picker && TypeIntoDate(picker, key);
    }

    // The section of a date being typed, and the digits typed into it so far.
    struct Typing {
        int section = -1;
        QString digits;
    };

    // A date is typed as digits, day, month and year, each section left for the next once
    // it is full or at a separator: Qt's own picker drops the digits typed into a month it
    // shows by name. Each digit sets the date at once, where it makes one.
    bool TypeIntoDate(QDateTimeEdit *picker, const QKeyEvent *key)
    {
        if (key->text().size() != 1 || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            return false;
        const QChar typed = key->text().front();
        const bool digit = typed >= u'0' && typed <= u'9';
        const int index = picker->currentSectionIndex();
        const QDateTimeEdit::Section section = picker->sectionAt(index);
        if ((!digit && !QStringView(u"./-, ").contains(typed)) || Largest(section) == 0)
            return false;
        Typing &typing = typing_[picker];
        if (typing.section != index)
            typing = {index, {}};
        if (!digit) {
            // after a full section, the separator typed next is the one already passed
            if (!typing.digits.isEmpty())
                NextSection(picker, typing);
            return true;
        }
        typing.digits += typed;
        const QDate now = picker->date();
        if (const QDate date = WithSection(now, section, typing.digits);
            date.isValid() && date >= picker->minimumDate() && date <= picker->maximumDate() && date != now) {
            picker->setDate(date);
            // what a screen reader takes for the echo of the key, the new date is told
            Announce(picker, picker->text());
        }
        const bool full = typing.digits.size() == (section == QDateTimeEdit::YearSection ? 4 : 2);
        if (full || typing.digits.toInt() * 10 > Largest(section))
            NextSection(picker, typing);
        return true;
    }

    // Tab walks a date's sections before it leaves the date; a screen reader says only the
    // key, so the section come to is said.
    static void SayTheSectionTabbedTo(QDateTimeEdit *picker)
    {
        const int before = picker->currentSectionIndex();
        QMetaObject::invokeMethod(
            picker,
            [picker, before] {
                if (picker->hasFocus() && picker->currentSectionIndex() != before)
                    Announce(picker, picker->sectionText(picker->currentSection()));
            },
            Qt::QueuedConnection);
    }

    // The largest number a section takes: 0 for one that is not typed as digits here.
    static int Largest(QDateTimeEdit::Section section)
    {
        switch (section) {
        case QDateTimeEdit::DaySection:
            return 31;
        case QDateTimeEdit::MonthSection:
            return 12;
        case QDateTimeEdit::YearSection:
            return 9999;
        default:
            return 0;
        }
    }

    // The date with the section's digits in place (a year only once it is whole), and a day
    // the new month or year lacks as its last; invalid where the digits make none.
    static QDate WithSection(QDate now, QDateTimeEdit::Section section, const QString &digits)
    {
        const int value = digits.toInt();
        int year = now.year();
        int month = now.month();
        int day = now.day();
        if (section == QDateTimeEdit::DaySection)
            return {year, month, value};
        if (section == QDateTimeEdit::MonthSection)
            month = value;
        else
            year = digits.size() == 4 ? value : 0;
        const QDate first(year, month, 1);
        return first.isValid() ? QDate(year, month, std::min(day, first.daysInMonth())) : QDate();
    }

    static void NextSection(QDateTimeEdit *picker, Typing &typing)
    {
        const int next = std::min(picker->currentSectionIndex() + 1, picker->sectionCount() - 1);
        picker->setCurrentSectionIndex(next);
        typing = {next, {}};
    }

    // Where the Menu key opens it: at the text cursor.
    static bool OpenContextMenu(QWidget *field)
    {
        const QPoint at = field->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        // The event carries the same point twice, in the field's coordinates and in the screen's,
        // since a handler may use either.
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, field->mapToGlobal(at));
        QCoreApplication::sendEvent(field, &menu);
        return true;
    }

    // The picker opens its calendar only on a press of its arrow, so the key presses it.
    static bool OpenCalendar(QDateTimeEdit *picker)
    {
        // A date field with a calendar popup is laid out as an editable combo box, so the style is
        // asked about one of the same size and state to find the arrow's centre.
        QStyleOptionComboBox option;
        option.initFrom(picker);
        option.editable = true;
        option.subControls = QStyle::SC_All;
        const QPointF arrow
            = picker->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, picker).center();
        QMouseEvent press(QEvent::MouseButtonPress, arrow, picker->mapToGlobal(arrow), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        // Sent directly and not posted, so the press is handled before this returns and may use an
        // event on the stack.
        QCoreApplication::sendEvent(picker, &press);
        return true;
    }

    QHash<const QObject *, Typing> typing_;
};

} // namespace

void AnnounceAsAlert(QLabel *label)
{
    Mark(label, kAlert);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // a notice is announced as it shows: an alert's showing alone is not spoken
    label->installEventFilter(new ShownOrHidden(label, [label](bool shown) {
        if (shown)
            Announce(label, label->text());
    }));
#endif
}

void ReachFromKeyboard(QWidget *control)
{
    // Qt puts the newest filter first, so these keys are seen before the control and before
    // filters installed earlier.
    control->installEventFilter(&KeyboardReach::Instance());
}
