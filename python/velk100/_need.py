"""Length checks of the byte arguments: the library reads a fixed number of
bytes behind each pointer, so a shorter buffer is refused here, before the call."""


def _need(name: str, value: bytes, size: int) -> None:
    if not isinstance(value, (bytes, bytearray)):
        raise TypeError("%s: bytes expected, not %s" % (name, type(value).__name__))
    if len(value) != size:
        raise ValueError("%s: %d bytes expected, %d given" % (name, size, len(value)))


def _need_block(name: str, value: bytes, entry: int) -> None:
    """A download block: a 32-bit little-endian count n, a 32-bit field, then n
    entries of the given size."""
    if not isinstance(value, (bytes, bytearray)):
        raise TypeError("%s: bytes expected, not %s" % (name, type(value).__name__))
    if len(value) < 8:
        raise ValueError("%s: a block starts with 8 bytes (count, field); %d given" % (name, len(value)))
    count = int.from_bytes(value[0:4], "little", signed=True)
    if count > 0 and len(value) < 8 + count * entry:
        raise ValueError("%s: %d entries of %d bytes need %d bytes, %d given" %
                         (name, count, entry, 8 + count * entry, len(value)))
