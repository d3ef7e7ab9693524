/*
 * Shows message boxes, file dialogs and input dialogs through Qt or, while a responder is set,
 * packs the call into a lumoDialogRequest and turns the reply into the result the caller expects.
 * Each function that shows a dialog tests s_responder before it opens anything. On the Qt path,
 * long unbroken text in message boxes gets invisible break characters, which are removed again
 * from what the user copies. The responder is one pointer for the whole program, so whoever sets
 * it has to put the previous one back before it goes away.
 */
#include "ui/lumoDialogs.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputDialog>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Not owned here. Null means that real Qt dialogs are shown.
lumoDialogResponder* s_responder = nullptr;

// Uses the pointer without a test, so call it only where s_responder is known to be set.
lumoDialogReply ask(const lumoDialogRequest& request)
{
    return s_responder->respond(request);
}

// A reply that presses no button counts as closing the box and gives its escape button: No for Yes
// | No, NoButton for Save | Discard.
QMessageBox::StandardButton boxResult(const lumoDialogRequest& request, const lumoDialogReply& reply)
{
    if (reply.action == lumoDialogReply::Press)
        return reply.button;
    return lumoDialogs::escapeButton(request.buttons);
}

lumoDialogRequest boxRequest(lumoDialogRequest::Kind kind, QWidget* parent, const QString& title,
                             const QString& text, QMessageBox::StandardButtons buttons,
                             QMessageBox::StandardButton defaultButton)
{
    lumoDialogRequest r;
    r.kind = kind;
    r.parent = parent;
    r.title = title;
    r.text = text;
    r.buttons = buttons;
    r.defaultButton = defaultButton;
    return r;
}

const QChar kBreakOpportunity(0x200B); // zero-width space

// Whether a line may break between text[i] and text[i + 1] without
// splitting a character.
bool mayBreakAfter(const QString& text, int i)
{
    // A character outside the basic plane takes two QChars, a high and a low surrogate, and a
    // break between them would tear it apart. A combining mark must likewise stay with the letter
    // before it. Before a space no break is needed, as the line can wrap there anyway.
    if (i + 1 >= text.size() || text[i].isHighSurrogate() || text[i + 1].isSpace())
        return false;
    const QChar next = text[i + 1];
    return !next.isLowSurrogate() && !next.isMark();
}

// The text as a message box shows it. A run without spaces longer than
// kLongestRun characters (a path, a long file name) gets break
// opportunities after its separators, and at least every kLongestPiece
// characters, so that the box wraps it instead of growing as wide as the
// run. Shorter runs stay as they are.
QString wrappableText(const QString& text)
{
    // A run of 60 letters without separators gets breaks after letters 24 and 48, and the last 12
    // stay together. A run of exactly 40 is left alone.
    constexpr int kLongestRun = 40;
    constexpr int kLongestPiece = 24;
    QString shown;
    // Leaves room for one break per 16 characters; text with more separators just makes the string
    // grow.
    shown.reserve(text.size() + text.size() / 16);
    int start = 0;
    while (start < text.size()) {
        // Finds the end of the run without spaces. The run is empty when the text starts with a
        // space; the whitespace loop below then moves on, so each pass makes progress.
        int end = start;
        while (end < text.size() && !text[end].isSpace())
            ++end;
        if (end - start <= kLongestRun) {
            shown += text.midRef(start, end - start);
        } else {
            int sinceBreak = 0;
            for (int i = start; i < end; ++i) {
                shown += text[i];
                ++sinceBreak;
                const bool separator = text[i] == QLatin1Char('/') || text[i] == QLatin1Char('\\');
                // Where a break is not allowed the count goes on, so the break comes at the next
                // allowed place: if character 24 is a high surrogate, the piece becomes 25 long.
                // The test against end keeps a break from being added after the last character of
                // the run.
                if ((separator || sinceBreak >= kLongestPiece) && i + 1 < end && mayBreakAfter(text, i)) {
                    shown += kBreakOpportunity;
                    sinceBreak = 0;
                }
            }
        }
        // Spaces and line feeds are copied as they are. The result thus differs from the input by
        // the added breaks alone, and comparing the two tells the callers whether there are any.
        while (end < text.size() && text[end].isSpace())
            shown += text[end++];
        start = end;
    }
    return shown;
}

// While a box shows break opportunities, what is copied or selected in it
// reaches the clipboard and the selection without them: a copied path is
// the path.
class CopiedWithoutBreaks
{
public:
    explicit CopiedWithoutBreaks(bool active)
    {
        // For a box without added breaks the pointer stays null, nothing is connected and the
        // clipboard is left alone.
        QClipboard* clipboard = active ? QGuiApplication::clipboard() : nullptr;
        if (!clipboard)
            return;
        // Setting the text makes the clipboard signal a change again, which calls this function
        // once more. The test for a break character ends that: the second call finds none. It also
        // leaves other clipboard contents as they are, where setText would replace them with plain
        // text.
        auto clean = [clipboard](QClipboard::Mode mode) {
            QString copied = clipboard->text(mode);
            if (copied.contains(kBreakOpportunity))
                clipboard->setText(copied.remove(kBreakOpportunity), mode);
        };
        m_copied = QObject::connect(clipboard, &QClipboard::dataChanged, [clean]() { clean(QClipboard::Clipboard); });
        // A separate mouse selection exists on X11 but not on Windows, so it is watched only where
        // the platform has one.
        if (clipboard->supportsSelection())
            m_selected =
                QObject::connect(clipboard, &QClipboard::selectionChanged, [clean]() { clean(QClipboard::Selection); });
    }
    ~CopiedWithoutBreaks()
    {
        // A connection that was not made is an empty handle, and disconnecting it does nothing.
        QObject::disconnect(m_copied);
        QObject::disconnect(m_selected);
    }
    // A copy would cut the original's connections when it is destroyed, so copying is ruled out.
    CopiedWithoutBreaks(const CopiedWithoutBreaks&) = delete;
    CopiedWithoutBreaks& operator=(const CopiedWithoutBreaks&) = delete;

private:
    QMetaObject::Connection m_copied;
    QMetaObject::Connection m_selected;
};

// Common path of the information, warning, critical and question boxes; message builds its own
// box, as it has no title and no result.
QMessageBox::StandardButton messageBox(lumoDialogRequest::Kind kind, QWidget* parent, const QString& title,
                                       const QString& message, QMessageBox::StandardButtons buttons,
                                       QMessageBox::StandardButton defaultButton,
                                       const QString& informativeText = QString())
{
    lumoDialogRequest request = boxRequest(kind, parent, title, message, buttons, defaultButton);
    request.informativeText = informativeText;
    // The responder sees the caller's texts without break characters, so recorded requests can be
    // compared with the original strings.
    if (s_responder)
        return boxResult(request, ask(request));
    const QString text = wrappableText(message);
    const QString informative = wrappableText(informativeText);
    // Has to stay alive until the box is closed, since its destructor ends the watching. The calls
    // below return only then, so the scope of this function is enough.
    const CopiedWithoutBreaks copies(text != message || informative != informativeText);
    if (!informativeText.isEmpty()) {
        // The box QMessageBox's own functions make, with the text under it.
        const QMessageBox::Icon icon = kind == lumoDialogRequest::Warning    ? QMessageBox::Warning
                                       : kind == lumoDialogRequest::Critical ? QMessageBox::Critical
                                       : kind == lumoDialogRequest::Question ? QMessageBox::Question
                                                                             : QMessageBox::Information;
        QMessageBox box(icon, title, text, buttons, parent);
        box.setInformativeText(informative);
        box.setDefaultButton(defaultButton);
        // With -1 there is no clicked button to look up. The caller then gets Cancel, even if the
        // box did not offer it, so callers should treat Cancel as a refusal.
        if (box.exec() == -1)
            return QMessageBox::Cancel;
        return box.standardButton(box.clickedButton());
    }
    switch (kind) {
    case lumoDialogRequest::Warning:
        return QMessageBox::warning(parent, title, text, buttons, defaultButton);
    case lumoDialogRequest::Critical:
        return QMessageBox::critical(parent, title, text, buttons, defaultButton);
    case lumoDialogRequest::Question:
        return QMessageBox::question(parent, title, text, buttons, defaultButton);
    // Information ends here, matching the icon chosen above for kinds that are not named.
    default:
        return QMessageBox::information(parent, title, text, buttons, defaultButton);
    }
}

lumoDialogRequest fileRequest(lumoDialogRequest::Kind kind, QWidget* parent, const QString& caption,
                              const QString& dir, const QString& filter, const QString* selectedFilter,
                              QFileDialog::Options options)
{
    lumoDialogRequest r;
    r.kind = kind;
    r.parent = parent;
    r.title = caption;
    r.directory = dir;
    r.filter = filter;
    // Callers may pass null when they do not care about the filter; the request then keeps its
    // default.
    if (selectedFilter)
        r.selectedFilter = *selectedFilter;
    r.fileOptions = options;
    return r;
}

QString fileResult(const lumoDialogReply& reply, QString* selectedFilter)
{
    // A refusal gives a null string, as Qt's own file functions do on cancel, and leaves the
    // caller's filter unchanged.
    if (reply.action != lumoDialogReply::Accept)
        return QString();
    // A reply without a filter keeps the one the caller preselected.
    if (selectedFilter && !reply.selectedFilter.isEmpty())
        *selectedFilter = reply.selectedFilter;
    return reply.text;
}

lumoDialogRequest inputRequest(lumoDialogRequest::Kind kind, QWidget* parent, const QString& title,
                               const QString& label)
{
    lumoDialogRequest r;
    r.kind = kind;
    r.parent = parent;
    r.title = title;
    r.text = label;
    return r;
}

void setOk(bool* ok, bool value)
{
    // The flag is optional, as in QInputDialog, so null is accepted.
    if (ok)
        *ok = value;
}

} // namespace

const char* lumoDialogRequest::kindName(Kind kind)
{
    // Has no default case, so that compilers can warn when a new kind is added without a name
    // here. The line after the switch serves values outside the enum.
    switch (kind) {
    case Information: return "information";
    case Warning: return "warning";
    case Critical: return "critical";
    case Question: return "question";
    case Message: return "message";
    case OpenFileName: return "open file";
    case SaveFileName: return "save file";
    case ExistingDirectory: return "directory";
    case Text: return "text input";
    case Int: return "integer input";
    case Double: return "number input";
    case Item: return "item input";
    case Color: return "colour";
    }
    return "unknown";
}

lumoDialogReply lumoDialogReply::press(QMessageBox::StandardButton button)
{
    lumoDialogReply r;
    r.action = Press;
    r.button = button;
    return r;
}

lumoDialogReply lumoDialogReply::reject()
{
    // Relies on a default-constructed reply being a rejection, so that default must be kept.
    return lumoDialogReply();
}

lumoDialogReply lumoDialogReply::acceptText(const QString& text, const QString& selectedFilter)
{
    lumoDialogReply r;
    r.action = Accept;
    r.text = text;
    r.selectedFilter = selectedFilter;
    return r;
}

lumoDialogReply lumoDialogReply::acceptInt(int value)
{
    lumoDialogReply r;
    r.action = Accept;
    // Stored in the same double field that acceptDouble uses, which holds every int exactly;
    // getInt rounds it back.
    r.value = value;
    return r;
}

lumoDialogReply lumoDialogReply::acceptDouble(double value)
{
    lumoDialogReply r;
    r.action = Accept;
    r.value = value;
    return r;
}

lumoDialogReply lumoDialogReply::acceptColor(const QColor& color)
{
    lumoDialogReply r;
    r.action = Accept;
    r.color = color;
    return r;
}

// Returns the old responder so that the caller can restore it later, as lumoDialogScript does in
// its destructor. Null switches back to real dialogs.
lumoDialogResponder* lumoDialogs::setResponder(lumoDialogResponder* responder)
{
    lumoDialogResponder* previous = s_responder;
    s_responder = responder;
    return previous;
}

lumoDialogResponder* lumoDialogs::responder()
{
    return s_responder;
}

QMessageBox::StandardButton lumoDialogs::information(QWidget* parent, const QString& title,
                                                     const QString& text,
                                                     QMessageBox::StandardButtons buttons,
                                                     QMessageBox::StandardButton defaultButton)
{
    return messageBox(lumoDialogRequest::Information, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton lumoDialogs::warning(QWidget* parent, const QString& title,
                                                 const QString& text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton)
{
    return messageBox(lumoDialogRequest::Warning, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton lumoDialogs::critical(QWidget* parent, const QString& title,
                                                  const QString& text,
                                                  QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton defaultButton)
{
    return messageBox(lumoDialogRequest::Critical, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton lumoDialogs::question(QWidget* parent, const QString& title,
                                                  const QString& text,
                                                  QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton defaultButton)
{
    return messageBox(lumoDialogRequest::Question, parent, title, text, buttons, defaultButton);
}

// With an empty informativeText this gives the same box as the overload without that argument.
QMessageBox::StandardButton lumoDialogs::question(QWidget* parent, const QString& title, const QString& text,
                                                  QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton defaultButton,
                                                  const QString& informativeText)
{
    return messageBox(lumoDialogRequest::Question, parent, title, text, buttons, defaultButton, informativeText);
}

void lumoDialogs::message(QWidget* parent, const QString& text)
{
    // Describes the box built below: QMessageBox adds a single OK when no button is named. There
    // is no result, so the reply is dropped.
    const lumoDialogRequest request = boxRequest(lumoDialogRequest::Message, parent, QString(), text,
                                                 QMessageBox::Ok, QMessageBox::NoButton);
    if (s_responder) {
        ask(request);
        return;
    }
    const QString shown = wrappableText(text);
    const CopiedWithoutBreaks copies(shown != text);
    QMessageBox box(parent);
    box.setText(shown);
    box.exec();
}

QString lumoDialogs::getOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                     const QString& filter, QString* selectedFilter,
                                     QFileDialog::Options options)
{
    // selectedFilter works both ways: its current value goes out with the request, and a filter
    // named by the reply is written back to it.
    if (s_responder)
        return fileResult(ask(fileRequest(lumoDialogRequest::OpenFileName, parent, caption, dir, filter,
                                          selectedFilter, options)),
                          selectedFilter);
    return QFileDialog::getOpenFileName(parent, caption, dir, filter, selectedFilter, options);
}

QString lumoDialogs::getSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                     const QString& filter, QString* selectedFilter,
                                     QFileDialog::Options options)
{
    if (s_responder)
        return fileResult(ask(fileRequest(lumoDialogRequest::SaveFileName, parent, caption, dir, filter,
                                          selectedFilter, options)),
                          selectedFilter);
    return QFileDialog::getSaveFileName(parent, caption, dir, filter, selectedFilter, options);
}

QString lumoDialogs::getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir,
                                          QFileDialog::Options options)
{
    // Choosing a folder involves no name filter, hence the empty filter and the null pointers.
    if (s_responder)
        return fileResult(ask(fileRequest(lumoDialogRequest::ExistingDirectory, parent, caption, dir,
                                          QString(), nullptr, options)),
                          nullptr);
    return QFileDialog::getExistingDirectory(parent, caption, dir, options);
}

QString lumoDialogs::getText(QWidget* parent, const QString& title, const QString& label,
                             QLineEdit::EchoMode mode, const QString& text, bool* ok)
{
    if (!s_responder)
        return QInputDialog::getText(parent, title, label, mode, text, ok);
    lumoDialogRequest request = inputRequest(lumoDialogRequest::Text, parent, title, label);
    request.echoMode = mode;
    request.textValue = text;
    const lumoDialogReply reply = ask(request);
    // Only Accept counts as confirming an input dialog; a button press or a rejection clears ok
    // and gives a null string.
    const bool accepted = reply.action == lumoDialogReply::Accept;
    setOk(ok, accepted);
    return accepted ? reply.text : QString();
}

int lumoDialogs::getInt(QWidget* parent, const QString& title, const QString& label, int value,
                        int minValue, int maxValue, int step, bool* ok)
{
    if (!s_responder)
        return QInputDialog::getInt(parent, title, label, value, minValue, maxValue, step, ok);
    lumoDialogRequest request = inputRequest(lumoDialogRequest::Int, parent, title, label);
    request.value = value;
    request.minimum = minValue;
    request.maximum = maxValue;
    request.step = step;
    const lumoDialogReply reply = ask(request);
    const bool accepted = reply.action == lumoDialogReply::Accept;
    setOk(ok, accepted);
    // A refused dialog hands back the starting value, as QInputDialog does. It is not clamped, so
    // only ok tells a refusal from an accepted, unchanged value.
    if (!accepted)
        return value;
    // A spin box holds only values of its range.
    const double v = std::round(reply.value);
    // With the range 0 to 10, a reply of 12.6 rounds to 13 and is clamped to 10, while 2.5 rounds
    // away from zero to 3. The clamping is done in double, before the cast, because casting a
    // value outside the range of int is undefined.
    return static_cast<int>(std::min<double>(maxValue, std::max<double>(minValue, v)));
}

double lumoDialogs::getDouble(QWidget* parent, const QString& title, const QString& label, double value,
                              double minValue, double maxValue, int decimals, bool* ok)
{
    if (!s_responder)
        return QInputDialog::getDouble(parent, title, label, value, minValue, maxValue, decimals, ok);
    lumoDialogRequest request = inputRequest(lumoDialogRequest::Double, parent, title, label);
    request.value = value;
    request.minimum = minValue;
    request.maximum = maxValue;
    request.decimals = decimals;
    const lumoDialogReply reply = ask(request);
    const bool accepted = reply.action == lumoDialogReply::Accept;
    setOk(ok, accepted);
    if (!accepted)
        return value;
    // Clamped like an integer reply but not rounded: in the range 0 to 1, a reply of 1.5 gives 1
    // and 0.125 stays 0.125.
    return std::min(maxValue, std::max(minValue, reply.value));
}

QString lumoDialogs::getItem(QWidget* parent, const QString& title, const QString& label,
                             const QStringList& items, int current, bool editable, bool* ok)
{
    if (!s_responder)
        return QInputDialog::getItem(parent, title, label, items, current, editable, ok);
    lumoDialogRequest request = inputRequest(lumoDialogRequest::Item, parent, title, label);
    request.items = items;
    request.current = current;
    request.editable = editable;
    const lumoDialogReply reply = ask(request);
    const bool accepted = reply.action == lumoDialogReply::Accept;
    setOk(ok, accepted);
    // A refusal gives the preselected item. QStringList::value returns an empty string for an
    // index outside the list, so an empty list or a current of -1 does no harm here.
    return accepted ? reply.text : items.value(current);
}

QColor lumoDialogs::getColor(const QColor& initial, QWidget* parent, const QString& title,
                             QColorDialog::ColorDialogOptions options)
{
    if (!s_responder)
        return QColorDialog::getColor(initial, parent, title, options);
    // Filled in directly, since a colour dialog has no label for inputRequest to take.
    lumoDialogRequest request;
    request.kind = lumoDialogRequest::Color;
    request.parent = parent;
    request.title = title;
    request.color = initial;
    request.colorOptions = options;
    const lumoDialogReply reply = ask(request);
    // A refusal gives an invalid colour, as QColorDialog does, so callers have to test isValid()
    // before using it.
    return reply.action == lumoDialogReply::Accept ? reply.color : QColor();
}

QMessageBox::StandardButton lumoDialogs::escapeButton(QMessageBox::StandardButtons buttons)
{
    // The rule of QMessageBox: Cancel; else a single button; else the one
    // button of the reject role; else the one button of the no role.
    if (buttons & QMessageBox::Cancel)
        return QMessageBox::Cancel;
    std::vector<QMessageBox::StandardButton> present;
    // Each standard button is one bit, so shifting from the first to the last visits them one at a
    // time.
    for (unsigned bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1)
        if (buttons & bit)
            present.push_back(static_cast<QMessageBox::StandardButton>(bit));
    // An information box with OK alone can be closed with Escape, for example, and that counts as
    // OK.
    if (present.size() == 1)
        return present.front();
    // Gives the button of a role only when exactly one is present. With two, closing the box would
    // be ambiguous, so the result is NoButton, the same as for none.
    auto single = [&](std::initializer_list<QMessageBox::StandardButton> role) {
        QMessageBox::StandardButton found = QMessageBox::NoButton;
        int count = 0;
        for (QMessageBox::StandardButton b : present)
            if (std::find(role.begin(), role.end(), b) != role.end()) {
                found = b;
                ++count;
            }
        return count == 1 ? found : QMessageBox::NoButton;
    };
    // Cancel also has the reject role but was dealt with at the top. Abort | Retry | Ignore gives
    // Abort here; Yes | No finds nothing and goes on to the no role, which gives No. Yes | No |
    // NoToAll has two buttons of that role and ends with NoButton.
    const QMessageBox::StandardButton reject = single({QMessageBox::Abort, QMessageBox::Close});
    if (reject != QMessageBox::NoButton)
        return reject;
    // Two reject-role buttons leave none; then the no role is tried.
    return single({QMessageBox::No, QMessageBox::NoToAll});
}
