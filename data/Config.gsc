StartMainplace: Track01
GlobalScaling: 1.0
Audio: 1
MusicVolume: 25
Console: 0
End.
