// The mouse capture's operations that the window procedure calls; placeholders for now.
#include "app/MouseCapture.h"

#include "app/ShellTrace.h"
#include "core/Placeholder.h"

void CMouseCapture::Release() {
    IQ_PLACEHOLDER();
    ShellTrace("CMouseCapture::Release");
}

void CMouseCapture::UpdateWindowCenter() {
    IQ_PLACEHOLDER();
    ShellTrace("UpdateWindowCenter");
}

void CMouseCapture::OnMouseInput(bool hasRawDelta, int32_t, int32_t) {
    IQ_PLACEHOLDER();
    ShellTrace("OnMouseInput", hasRawDelta ? "raw" : "cursor");
}

CMouseCapture& GetMouseCapture() {
    static CMouseCapture s_mouseCapture;
    return s_mouseCapture;
}
