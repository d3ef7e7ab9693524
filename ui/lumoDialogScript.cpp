/*
 * Plays queued answers to dialog calls in place of a user. Constructing a script makes it the
 * responder of lumoDialogs and destroying it puts the previous one back, so nested scripts must
 * end in reverse order of their creation. respond records the request, takes the front answer and
 * checks that the dialog could have given it. A mismatch goes to fail and, if the handler returns,
 * the dialog counts as rejected.
 */
#include "ui/lumoDialogScript.h"

#include <QtGlobal>

namespace {

lumoDialogScript::FailureHandler& failureHandler()
{
    static lumoDialogScript::FailureHandler handler;
    return handler;
}

bool isMessageBox(lumoDialogRequest::Kind kind)
{
    // Relies on the enum's order: the message box kinds must have values up to Message, the other
    // kinds larger ones.
    return kind <= lumoDialogRequest::Message;
}

QString describe(const lumoDialogRequest& r)
{
    return QString("%1 dialog \"%2\" / \"%3\"")
        .arg(lumoDialogRequest::kindName(r.kind), r.title, r.text);
}

} // namespace

lumoDialogScript::lumoDialogScript()
{
    m_previous = lumoDialogs::setResponder(this);
}

lumoDialogScript::~lumoDialogScript()
{
    // Done before the leftover check, so that a dialog opened by the failure handler does not come
    // back to this object.
    lumoDialogs::setResponder(m_previous);
    if (!m_answers.empty())
        fail(QString("lumoDialogScript -> %1 scripted answer(s) were never asked for")
                 .arg(m_answers.size()));
}

lumoDialogScript& lumoDialogScript::then(const lumoDialogReply& reply)
{
    m_answers.push_back({std::nullopt, reply});
    return *this;
}

lumoDialogScript& lumoDialogScript::then(lumoDialogRequest::Kind kind, const lumoDialogReply& reply)
{
    m_answers.push_back({kind, reply});
    return *this;
}

lumoDialogScript::FailureHandler lumoDialogScript::setFailureHandler(FailureHandler handler)
{
    FailureHandler previous = failureHandler();
    failureHandler() = std::move(handler);
    return previous;
}

void lumoDialogScript::fail(const QString& message) const
{
    if (failureHandler())
        failureHandler()(message);
    else
        qFatal("%s", qPrintable(message));
}

lumoDialogReply lumoDialogScript::respond(const lumoDialogRequest& request)
{
    // Recorded before the checks, so a request that fails them is still listed.
    m_requests.push_back(request);
    if (m_answers.empty()) {
        fail("lumoDialogScript -> unscripted " + describe(request));
        return lumoDialogReply::reject();
    }
    // A copy, because pop_front destroys the queued answer while reply is still used below. The
    // answer is used up even when it does not fit.
    const Answer answer = m_answers.front();
    m_answers.pop_front();
    const lumoDialogReply& reply = answer.reply;

    if (answer.kind && *answer.kind != request.kind) {
        fail(QString("lumoDialogScript -> answer for a %1 dialog given to the ")
                 .arg(lumoDialogRequest::kindName(*answer.kind)) + describe(request));
        return lumoDialogReply::reject();
    }
    if (isMessageBox(request.kind)) {
        if (reply.action == lumoDialogReply::Accept) {
            fail("lumoDialogScript -> a message box takes a button, not a value: " + describe(request));
            return lumoDialogReply::reject();
        }
        if (reply.action == lumoDialogReply::Press && !(request.buttons & reply.button)) {
            fail(QString("lumoDialogScript -> button 0x%1 is not offered by the ")
                     .arg(unsigned(reply.button), 0, 16) + describe(request));
            return lumoDialogReply::reject();
        }
        // Save | Discard has no escape button, for example, so a rejection fails there, while for
        // Yes | No it stands for No.
        if (reply.action == lumoDialogReply::Reject &&
            lumoDialogs::escapeButton(request.buttons) == QMessageBox::NoButton) {
            fail("lumoDialogScript -> this box cannot be closed without a button: " + describe(request));
            return lumoDialogReply::reject();
        }
        return reply;
    }
    if (reply.action == lumoDialogReply::Press) {
        fail("lumoDialogScript -> a button answer given to the " + describe(request));
        return lumoDialogReply::reject();
    }
    // An editable item dialog accepts free text, so the list is checked only for a fixed one.
    if (request.kind == lumoDialogRequest::Item && reply.action == lumoDialogReply::Accept &&
        !request.editable && !request.items.contains(reply.text)) {
        fail("lumoDialogScript -> \"" + reply.text + "\" is not an item of the " + describe(request));
        return lumoDialogReply::reject();
    }
    return reply;
}
