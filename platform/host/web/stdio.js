// Standard input of the programs that read it with the C library alone (BITSEL, TRUTHTAB): a
// read of descriptor 0 waits, with the program's stack saved, until the page's terminal has a
// line for it. The page edits and echoes the line as a terminal in its usual (canonical) mode
// does, and hands over the bytes, the end of input (Ctrl-D) or an interrupt (Ctrl-C, which ends
// the program with status 130, as SIGINT's default action does).
mergeInto(LibraryManager.library, {
  fd_read__deps: ['$SYSCALLS', '$FS', '$Asyncify', 'proc_exit'],
  fd_read__sig: 'iiiii',
  fd_read: function(fd, iov, iovcnt, pnum) {
    if (fd !== 0 || !Module['vexaReadStdin']) {
      try {
        var stream = SYSCALLS.getStreamFromFD(fd);
        HEAP32[pnum >> 2] = SYSCALLS.doReadv(stream, iov, iovcnt);
        return 0;
      } catch (e) {
        if (typeof FS == 'undefined' || !(e instanceof FS.ErrnoError)) throw e;
        return e.errno;
      }
    }
    var capacity = 0;
    for (var i = 0; i < iovcnt; i++) capacity += HEAP32[(iov + i * 8 + 4) >> 2];
    var result = Asyncify.handleSleep(function(wakeUp) {
      // main returns into the resumed code, not into the runtime that called it: its status
      // must still end the program.
      if (!Asyncify.asyncPromiseHandlers) {
        Asyncify.whenDone().then(function(status) { _proc_exit(status); });
      }
      Module['vexaReadStdin'](capacity, function(bytes) {
        if (bytes === 'interrupt') {
          wakeUp(-1);
          return;
        }
        var n = 0;
        for (var i = 0; i < iovcnt && bytes && n < bytes.length; i++) {
          var ptr = HEAP32[(iov + i * 8) >> 2];
          var len = HEAP32[(iov + i * 8 + 4) >> 2];
          var part = bytes.subarray(n, n + len);
          HEAPU8.set(part, ptr);
          n += part.length;
        }
        HEAP32[pnum >> 2] = n;
        wakeUp(0);
      });
    });
    if (result === -1) _proc_exit(130);
    return result;
  },
});
