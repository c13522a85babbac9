// Pixels of sdlsurface Surfaces: their SDL record, held through the companion module's capsule.
#include <nanobind/nanobind.h>

#include "held_pixels.h"
#include "pixel_sources.h"

namespace nb = nanobind;

namespace frontdoor {

using namespace sources;

void HeldPixels::from_sdlsurface(const Arg &arg, PyObject *surface, Access access) {
    kind_ = Kind::sdlsurface;
    // The record itself, through the companion module (imported, since its Surface is here):
    // reading the Surface's view, clip and ownership through Python cost microseconds. The
    // record is retained, so its pixels stay whatever Python code runs later in the call.
    const sdlsurface::HeldSurfaceApi *api = held_surface_api(true);
    sdlsurface::HeldSurface s;
    if (!api->hold(surface, &s)) throw nb::python_error();
    record_.record = s.record;
    record_.release = api->release;
    if (s.bytes_per_pixel != 4)
        value_error(arg, "is an sdlsurface.Surface of %d-byte pixels, not 4", s.bytes_per_pixel);
    static uint8_t no_pixels;  // a valid address for a surface without pixels, as its view has
    grid(arg, s.width > 0 && s.height > 0 ? s.pixels : &no_pixels, s.width, s.height, 4, s.pitch,
         access, view_);
    if (access == Access::write) view_.clip = blend::Rect{s.clip_x, s.clip_y, s.clip_w, s.clip_h};
    alpha_ = s.alpha;
    owned_ = s.owned;
    has_format_ = true;
    for (int i = 0; i < 4; ++i) masks_[i] = s.masks[i];
}

// An sdlsurface.Surface over a pygame surface's pixels: checked again, since Python code run
// after hold() (a later argument's) may have freed them.
void HeldPixels::recheck_record() const {
    if (kind_ != Kind::sdlsurface || owned_ || !record_.record) return;
    CollectorPaused paused;
    if (!held_surface_api(false)->still_there(record_.record)) throw nb::python_error();
}

}  // namespace frontdoor
