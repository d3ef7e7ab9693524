#ifndef LUMO_DIALOG_SCRIPT_H
#define LUMO_DIALOG_SCRIPT_H

#include "ui/lumoDialogs.h"

#include <QString>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

// A queue of answers for the dialogs of a test. While it lives it is the
// responder of lumoDialogs: each dialog call is recorded (what the user would
// have seen) and takes the next answer. A dialog without an answer, an answer
// of the wrong kind, a button the box does not offer, or answers left over at
// destruction are failures, reported through the failure handler (by default
// qFatal, which ends the test program).
class lumoDialogScript : public lumoDialogResponder
{
public:
    typedef std::function<void(const QString& message)> FailureHandler;

    lumoDialogScript();
    ~lumoDialogScript() override;

    lumoDialogScript(const lumoDialogScript&) = delete;
    lumoDialogScript& operator=(const lumoDialogScript&) = delete;

    // Next answer, for a dialog of any kind or of the given kind.
    lumoDialogScript& then(const lumoDialogReply& reply);
    lumoDialogScript& then(lumoDialogRequest::Kind kind, const lumoDialogReply& reply);

    // Every dialog shown so far, in order.
    const std::vector<lumoDialogRequest>& requests() const { return m_requests; }
    const lumoDialogRequest& last() const { return m_requests.back(); }
    int pending() const { return static_cast<int>(m_answers.size()); }

    // Handler of every script; returns the one it replaces. Null: qFatal.
    static FailureHandler setFailureHandler(FailureHandler handler);

    lumoDialogReply respond(const lumoDialogRequest& request) override;

private:
    struct Answer {
        std::optional<lumoDialogRequest::Kind> kind;
        lumoDialogReply reply;
    };
    void fail(const QString& message) const;

    std::deque<Answer> m_answers;
    std::vector<lumoDialogRequest> m_requests;
    lumoDialogResponder* m_previous = nullptr;
};

#endif
