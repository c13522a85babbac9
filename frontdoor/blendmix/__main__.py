"""python -m blendmix: prints blendmix.show_runtime()."""
from blendmix import show_runtime

show_runtime()
