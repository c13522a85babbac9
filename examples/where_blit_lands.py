"""Ask _rectmix_bound where a blit lands: which part of the source is read, and where on the
destination it goes, after clipping to the destination's clip rectangle. Nothing is drawn."""
import _rectmix
import sdlsurface

src = sdlsurface.Surface(10, 10)
dst = sdlsurface.Surface(100, 100)
dst.set_clip_rect(sdlsurface.Rect(20, 20, 60, 60))   # only (20, 20) .. (79, 79) may change

print("%-22s %-6s %-22s %s" % ("blit to", "result", "reads source", "lands at"))
for x, y in [(30, 30), (15, 25), (75, 78), (10, 10), (80, 30)]:
    srcbound, dstbound = sdlsurface.Rect(), sdlsurface.Rect()
    result = _rectmix._rectmix_bound(src, None, dst, sdlsurface.Rect(x, y), srcbound, dstbound)
    if result == 0:
        area = "(%d, %d) size %d x %d" % (dstbound.x, dstbound.y, srcbound.w, srcbound.h)
        print("%-22s %-6d %-22s %s" % ((x, y), result, srcbound, area))
    else:
        print("%-22s %-6d nothing to draw" % ((x, y), result))
