"""The Python half of sdlsurface: what its proxy classes add to the methods SWIG gives them,
and from_pygame. sdlsurface calls install() with its own namespace once its classes exist."""

# sdlsurface's globals, bound by install(): its names are looked up there at each call.
_ns = {}


class RectMethods:
    def __iter__(self):
        return iter((self.x, self.y, self.w, self.h))

    def __repr__(self):
        try:
            return "Rect(%d, %d, %d, %d)" % tuple(self)
        except ValueError:
            return "<destroyed Rect>"

    def __eq__(self, other):
        if isinstance(other, _ns["Rect"]):
            return tuple(self) == tuple(other)
        return NotImplemented

    __hash__ = None

    def __reduce__(self):
        # A value: copies, deep copies and pickles are new, independent rectangles.
        return (_ns["Rect"], tuple(self))


class Uint32Methods:
    def __repr__(self):
        try:
            return "Uint32(0x%08X)" % self.value
        except ValueError:
            return "<destroyed Uint32>"

    def __reduce__(self):
        return (_ns["Uint32"], (self.value,))


class Sint16Methods:
    def __repr__(self):
        try:
            return "Sint16(%d)" % self.value
        except ValueError:
            return "<destroyed Sint16>"

    def __reduce__(self):
        return (_ns["Sint16"], (self.value,))


class SurfaceMethods:
    def __repr__(self):
        try:
            return "Surface(%d, %d, pitch=%d)" % (self.width, self.height, self.pitch)
        except ValueError as e:
            return "<unusable Surface: %s>" % str(e).split(": ", 1)[-1]

    def view(self):
        """view() -> PixelView: a writable buffer over the pixels, (height, width, 4) bytes
        with strides (pitch, 4, 1), for numpy.asarray or memoryview; no copy. The view keeps
        the pixel memory alive, whatever happens to this object (pygame may still free a
        pygame surface's: see from_pygame)."""
        return _ns["_sdlsurface"]._pixel_view(self)

    def __copy__(self):
        """A new surface with a copy of the pixels (never a second object over the same
        ones), the channel masks, the clip rectangle and the alpha."""
        return _ns["_sdlsurface"].Surface__copy(self)

    def __deepcopy__(self, memo):
        return _ns["_sdlsurface"].Surface__copy(self)

    def __reduce__(self):
        raise TypeError("a Surface cannot be pickled; pickle its tobytes() with width, "
                        "height and pitch, or copy.copy() it for a new surface")


def from_pygame(surface):
    """from_pygame(surface) -> Surface: a surface over a 32-bit pygame-ce surface's pixels
    (subsurfaces included), with its channel masks, clip rectangle and per-surface alpha. The
    pygame surface stays locked while the result lives: drop it before pygame blits from, onto
    or displays that surface. The result is checked before each use: once pygame has freed
    the pixels (Surface.__init__ of the surface or of any surface it is a subsurface of; for
    pygame's display surface and its subsurfaces, set_mode, display.quit or quit), every use
    raises ValueError. A surface over the display has no view()."""
    import sys
    pygame = sys.modules.get("pygame")
    if pygame is None or not isinstance(surface, pygame.Surface):
        raise TypeError("from_pygame() argument 'surface' must be a pygame-ce Surface, not %s"
                        % type(surface).__name__)
    # pygame.Surface's own methods: a subclass cannot misreport the layout.
    S = pygame.Surface
    if S.get_bytesize(surface) != 4:
        raise ValueError("cannot make a surface over this buffer: the pygame surface has "
                         "%d-byte pixels, not 4; convert() or convert_alpha() it first"
                         % S.get_bytesize(surface))
    width, height = S.get_size(surface)
    pitch = S.get_pitch(surface)
    # pygame gives a subsurface's buffer a length of pitch * height counted from its first
    # pixel, which for one reaching its parent's last row runs past the parent's memory: take
    # the bytes up to its last pixel only.
    span = (height - 1) * pitch + 4 * width if width and height else 0
    pixels = memoryview(S.get_buffer(surface))[:span]
    try:
        return _over(S, pygame.display, surface, pixels, width, height, pitch)
    except BaseException:
        # The export goes with the frame otherwise, which a traceback keeps: pygame would keep
        # the surface locked as long as the exception lives.
        pixels.release()
        raise


def _over(S, display, surface, pixels, width, height, pitch):
    # The surface and every surface it is a subsurface of: Surface.__init__ of any of them
    # frees (or moves) the pixels, lock or no lock, and changes what the probe reads of it.
    chain = [surface]
    while S.get_parent(chain[-1]) is not None:
        chain.append(S.get_parent(chain[-1]))
    root = chain[-1]
    get_surface = display.get_surface  # bound now: the probe runs inside blends
    on_display = root is get_surface()
    address = S.__dict__["_pixels_address"].__get__
    links = tuple(zip(chain, chain[1:] + [None]))
    # pygame keeps a subsurface's pixel address from when it was made, even once its parent
    # has been re-initialised: such a subsurface's pixels are gone already.
    for s, parent in links:
        if parent is None:
            continue
        ox, oy = S.get_offset(s)
        (w, h), (pw, ph) = S.get_size(s), S.get_size(parent)
        if (address(s) != address(parent) + oy * S.get_pitch(parent) + 4 * ox
                or S.get_pitch(s) != S.get_pitch(parent) or S.get_bytesize(parent) != 4
                or ox + w > pw or oy + h > ph):
            raise ValueError("cannot make a surface over this buffer: the pygame subsurface's "
                             "pixels are gone: pygame re-initialised a surface it is a "
                             "subsurface of after it was made")

    def probe():
        # The display, then the surfaces: the first part that differs says what happened.
        return ((get_surface() is root, address(root), S.get_size(root),
                 S.get_pitch(root)) if on_display else None,
                tuple((address(s), S.get_size(s), S.get_pitch(s), S.get_bytesize(s),
                       S.get_masks(s), S.get_parent(s) is parent) for s, parent in links))
    r, g, b, a = S.get_masks(surface)
    x, y, w, h = S.get_clip(surface)
    alpha = S.get_alpha(surface)
    result = _ns["_from_pygame"](pixels, width, height, pitch, probe, r, g, b, a, on_display)
    try:
        # pygame gives a clip that misses the surface a negative size: no pixel is inside it.
        result.set_raw_clip_rect(x, y, max(w, 0), max(h, 0))
        if alpha is not None:
            result.alpha = alpha
    except BaseException:
        del result  # gives the buffer back, which the caller then releases
        raise
    return result


def _adopt(function, module, qualname):
    function.__module__ = module
    function.__qualname__ = qualname
    return function


def install(namespace):
    """Adds the methods above to the proxy classes in `namespace` (sdlsurface's globals), and
    from_pygame and PixelView to it."""
    global _ns
    _ns = namespace
    module = namespace["__name__"]
    for methods, name in [(RectMethods, "Rect"), (Uint32Methods, "Uint32"),
                          (Sint16Methods, "Sint16"), (SurfaceMethods, "Surface")]:
        cls = namespace[name]
        for attr, value in vars(methods).items():
            if attr in ("__module__", "__qualname__", "__dict__", "__weakref__", "__doc__"):
                continue
            if callable(value):
                _adopt(value, module, name + "." + attr)
            setattr(cls, attr, value)
    namespace["from_pygame"] = _adopt(from_pygame, module, "from_pygame")
    namespace["PixelView"] = type(namespace["Surface"](0, 0).view())
