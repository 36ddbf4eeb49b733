// The text alignment of a DC.
#include "platform/gdi/state.h"

namespace plat {

UINT SetTextAlign(HDC hdc, UINT align) {
    gdi::Dc* d = gdi::dc(hdc);
    if (!d || align != (TA_LEFT | TA_TOP)) return GDI_ERROR;
    const UINT old = d->textAlign;
    d->textAlign = align;
    return old;
}

UINT GetTextAlign(HDC hdc) {
    const gdi::Dc* d = gdi::dc(hdc);
    return d ? d->textAlign : GDI_ERROR;
}

}  // namespace plat
