# Read by ctest after the discovered tests are defined: hints for `ctest -j` in a build that
# has no timings of its own yet (a fresh clone, CI). A name that no longer exists is ignored
# by ctest: after renaming a test listed here, rename it here too. scripts/test.sh prints the
# slowest tests of each run.
#
# COST starts the longest first, so they run beside everything else instead of alone at the
# end; the figures are seconds seen on a 2-core machine.
#
# The long waits below spend their time waiting out time-outs (a silent board, a stub that
# never greets), not on a core: they need no slot of the "cores" resource and run beside the
# tests that do.
set(_tovask_long_waits
  [=[Phases/FaultMatrix.EndsBoundedAndSafe/Sync_FailureStatus_Stub]=] 230
  [=[ManyBoards.ThreeGoodBoardsAndASilentOneWithReportAndRetry]=] 48
  [=[Phases/FaultMatrix.EndsBoundedAndSafe/StubGreeting_Silence_Stub]=] 29
  [=[Phases/FaultMatrix.EndsBoundedAndSafe/StubGreeting_Silence_Stub_Esp32c3]=] 29
  [=[Servers/HostilePortServer.ReadMacEndsWithOneErrorNamingWhatCame/SocketTrickle]=] 25
  [=[Phases/FaultMatrix.EndsBoundedAndSafe/Sync_Silence_Rom]=] 24
  [=[Phases/FaultMatrix.EndsBoundedAndSafe/Sync_Silence_Stub]=] 24
  [=[StubFaults/StubFallback.TheJobGoesOnThroughTheRomLoaderWithOneWarning/esp8266_never_greets]=] 16
  [=[StubFaults/StubFallback.TheJobGoesOnThroughTheRomLoaderWithOneWarning/esp8266_crashes_at_entry]=] 16
  [=[StubFaults/StubFallback.TheJobGoesOnThroughTheRomLoaderWithOneWarning/esp32_never_greets]=] 11
  [=[StubFaults/StubFallback.TheJobGoesOnThroughTheRomLoaderWithOneWarning/esp32_crashes_at_entry]=] 11
  [=[StubFaults/StubFallback.TheJobGoesOnThroughTheRomLoaderWithOneWarning/esp32c3_never_greets]=] 11
  [=[StubFaults/StubFallback.TheJobGoesOnThroughTheRomLoaderWithOneWarning/esp32c3_crashes_at_entry]=] 11
  [=[CommandLine.SilentBoardFailsBoundedWithProgressCharacters]=] 11)
# Long, but busy or paced at the real line rate: they keep their slot.
set(_tovask_long_on_a_core
  [=[PipelinedWrite.PacedWriteAt921600KeepsTheReceiveFifoDrained]=] 56
  [=[Servers/HostilePortServer.ReadMacEndsWithOneErrorNamingWhatCame/SocketFlood]=] 18
  [=[Servers/HostilePortServer.ReadMacEndsWithOneErrorNamingWhatCame/Rfc2217Flood]=] 18
  [=[layer_check]=] 13)

while(_tovask_long_waits)
  list(POP_FRONT _tovask_long_waits _name _seconds)
  set_tests_properties("${_name}" PROPERTIES COST ${_seconds} RESOURCE_GROUPS "")
endwhile()
while(_tovask_long_on_a_core)
  list(POP_FRONT _tovask_long_on_a_core _name _seconds)
  set_tests_properties("${_name}" PROPERTIES COST ${_seconds})
endwhile()
