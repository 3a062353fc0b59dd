StartMainplace: Track01
Audio: 1
MusicVolume: 25
Console: 0
End.
