GamePath: /x
StartMainplace: Track02
Audio: 0
GlobalScaling: 1.0
SpeechTracing
End.
