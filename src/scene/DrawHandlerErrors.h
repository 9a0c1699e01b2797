#pragma once
// The draw walk runs handlers (onChangeVisibility fires as it meets a
// change of what shows). An error one of them raises, a script's or the exit
// token, waits until the outermost walk has drawn everything and put back
// what each entity set for its subtree (colours, clips, masks, render
// targets), then leaves.

#include "foundation/PassErrors.h"

namespace QeltEngine {

class DrawHandlerErrors {
public:
    DrawHandlerErrors() {
        if (!s_outermost) s_outermost = this;
    }
    ~DrawHandlerErrors() {
        if (s_outermost == this) s_outermost = nullptr;
    }
    DrawHandlerErrors(const DrawHandlerErrors&) = delete;
    DrawHandlerErrors& operator=(const DrawHandlerErrors&) = delete;

    // Runs a step that fires handlers: its error is kept by the outermost
    // walk, or leaves at once outside any walk.
    template <class Step>
    static void run(Step&& step) {
        if (s_outermost) s_outermost->m_errors.run(step);
        else step();
    }

    // The walk's last call: the outermost one passes the first error on.
    void rethrow() {
        if (s_outermost == this) m_errors.rethrow();
    }

    // A draw a script asks for (renderToFile), perhaps from a handler of a
    // walk under way, is a walk of its own: its handlers' errors leave with
    // the script's call, where the script can catch them, and not with the
    // walk that ran the handler, after the script has gone on.
    class ScriptCallDraw {
    public:
        ScriptCallDraw() : m_outer(s_outermost) { s_outermost = nullptr; }
        ~ScriptCallDraw() { s_outermost = m_outer; }
        ScriptCallDraw(const ScriptCallDraw&) = delete;
        ScriptCallDraw& operator=(const ScriptCallDraw&) = delete;

    private:
        DrawHandlerErrors* m_outer;
    };

private:
    // Draws run on the main thread only.
    inline static DrawHandlerErrors* s_outermost = nullptr;
    PassErrors m_errors;
};

} // namespace QeltEngine
