'use strict';
// The page's own flow: the boxes, the file runs, the question and the messages. All conversion
// and cipher work happens in the worker, which holds the core.
(() => {
  const $ = (id) => document.getElementById(id);

  // --- Words ---------------------------------------------------------------------------------------
  // Every word the page shows, one table per language. Chinese follows the window: its captions
  // (加密key, 解密key, 文件加密, ...) as they are, and the glossary's 密钥, 加密块, 文本格式, 桌面版
  // everywhere else. Entries that take values are functions.
  // Names in messages stand in “…”, as the window and the tool quote them.
  const quoted = (name) => `“${name}”`;
  const words = {
    zh: {
      lang: 'zh-CN',
      title: 'Kestrune动态加解密',
      weakHead: '这只是遮掩，不是强加密：',
      weak: '拿到加密块的人不用密钥，最多试约一千次就能读出内容。',
      protectsLink: '这种格式能保护什么',
      offline: '本页不联网：内容和密钥都不会离开这台设备。',
      keys: '密钥',
      encryptionKey: '加密key',
      decryptionKey: '解密key',
      keyPlaceholder: '空着就用内置密钥',
      keyHint: '密钥框空着表示使用内置密钥，和桌面版一样。',
      files: '文件',
      chooseFiles: '选择文件…',
      dropHint: '或把文件拖到这里',
      chosenFiles: '已选择的文件',
      encryptFiles: '文件加密',
      decryptFiles: '文件解密',
      cancel: '取消',
      text: '文本',
      plainText: '待加密内容',
      roundTrip: '动态加密解密',
      armoredText: '加密后内容（文本格式，可发邮件或聊天）',
      armoredHint: '收到的加密块（整封邮件也可以）粘贴到这里，再按“解密加密块”。',
      copyBlock: '复制加密块',
      decryptBlock: '解密加密块',
      decryptedText: '解密后内容',
      protectsTitle: '这种格式能保护什么',
      protects:
          '整个密钥对数据只起一个字节的作用，所以任何加密块都能用 1024 个短密钥之一打开；' +
          '知道数据开头 4 个字节（如文件类型的标志）时，连密钥都不需要。' +
          '各字节异或相同、长度除以 8 余数也相同的密钥，就是同一个密钥。' +
          '块头透露加密那台机器的开机时长（精确到毫秒）和掩码字节，加密块的长度就是数据的长度。' +
          '没有完整性校验：密钥不对或加密块损坏只会解密出乱码，不会报错；改动加密块的一位，结果的同一位也跟着变。' +
          '它只能让内容无法一眼读出、让同一数据每次加密都不同：请把它当作遮掩。',
      yes: '是',
      no: '否',
      bytes: (n) => `${n} 字节`,
      seconds: (s) => `${s} 秒`,
      minutes: (m) => `${m} 分钟`,
      minutesSeconds: (m, s) => `${m} 分 ${s} 秒`,
      hours: (h) => `${h} 小时`,
      hoursMinutes: (h, m) => `${h} 小时 ${m} 分钟`,
      progressDone: (done, total) => `已完成 ${done} / ${total}`,
      progressRate: (rate) => `，每秒 ${rate}`,
      progressLeft: (left) => `，还需约 ${left}`,
      working: (encrypt, name) => `${encrypt ? '正在加密' : '正在解密'}文件 ${quoted(name)}…`,
      fileOfRun: (number, count) => `（第 ${number} 个文件，共 ${count} 个）`,
      preparingDownload: '正在准备下载…',
      saveHintStream: '结果直接写入你选择的位置，文件大小不限。',
      saveHintDownload: (limit) =>
        `这个浏览器不能直接写入磁盘：结果由浏览器组装好再下载，每个文件最大 ${limit}。`,
      askReplace: (count) => `所选文件夹中已有 ${count} 个同名文件，结果会替换它们。\n\n仍然要继续吗？`,
      askNotABlock: (name) =>
        `文件 ${quoted(name)} 看起来不是加密块：解密它只会得到没有意义的数据。\n\n仍然要解密吗？`,
      cannotOpenTarget: (reason) => `无法打开保存位置：${reason}`,
      // What became of one file, after its name: in a list "“name”：…", alone "文件 “name” …。".
      empty: (encrypt) => `是空的，没有可以${encrypt ? '加密' : '解密'}的内容`,
      tooShortFile: (size) => `只有 ${size} 个字节，不是加密块：加密块至少有 9 个字节`,
      tooShortBlock: '中的加密块太短，不含任何内容',
      notABlock: '不是加密块',
      skippedNotABlock: '看起来不是加密块，已跳过',
      noArmor: '既不是加密块，也不含文本格式的加密块',
      damagedArmor: (line, reason) => `中的加密块无法读取${line > 0 ? `（第 ${line} 行）` : ''}：${reason}`,
      tooLarge: (limit) =>
        `太大：这个浏览器不能直接写入磁盘，结果要由浏览器组装好再下载，最大 ${limit}`,
      appeared: (target) => `没有写入：${quoted(target)} 是运行中才出现的文件，没有替换它`,
      failed: (encrypt, reason) => `无法${encrypt ? '加密' : '解密'}：${reason}`,
      noMemory: '内存不足',
      unknownProblem: '未知的问题',
      cancelledKept: (target) => `已取消，${quoted(target)} 保持原样`,
      cancelledNothing: '已取消，没有写入',
      cancelledNotStarted: '已取消，没有处理',
      savedAs: (target) => `→ ${quoted(target)}`,
      downloadedAs: (target) => `→ 下载 ${quoted(target)}`,
      mayBeWrongKey: '：解密key可能不对，结果既不像文本，也不像常见类型的文件',
      textMayBeWrongKey: '已解密，但解密key可能不对：结果不像文本。',
      alone: (name, what) => `文件 ${quoted(name)} ${what}。`,
      inList: (name, what) => `${quoted(name)}：${what}`,
      writtenLine: (name, where) => `${quoted(name)} ${where}`,
      allWritten: (encrypt, count) => `已${encrypt ? '加密' : '解密'} ${count} 个文件：`,
      someNotWritten: (encrypt, count, missing, written) =>
        `${count} 个文件中有 ${missing} 个没有${encrypt ? '加密' : '解密'}（已${encrypt ? '加密' : '解密'} ${written} 个）：`,
      moreFiles: (count) => `……另有 ${count} 个文件`,
      armorReasons: {
        2: '缺少结束行 -----END KESTRUNE BLOCK-----',
        3: '有不止一个加密块，请只复制一个',
        4: 'Base64 行长不对（每行 64 个字符，只有最后一行可以较短）',
        5: '含有不属于 Base64 的字符',
        6: 'Base64 末尾的填充不对',
        7: 'Base64 末尾含有多余的位',
        8: '加密块中间有空行',
        9: '长度与校验行不符，有一行丢失或多出',
        10: '内容与校验行不符，有一行被改动或调换',
        11: '校验行损坏，或校验行之后还有 Base64 行',
      },
      damaged: '已损坏',
      noBlockPasted:
          '没有找到加密块。请粘贴以 -----BEGIN KESTRUNE BLOCK----- 开始、以 -----END KESTRUNE BLOCK----- 结束的整段文字。',
      pastedTooShort: '加密块太短，不含任何内容。',
      pastedDamaged: (line, reason) => `加密块无法读取${line > 0 ? `（第 ${line} 行）` : ''}：${reason}`,
      encryptedText: '已加密。加密块可以复制后发邮件或聊天。',
      decryptedBlock: '已解密。',
      nothingToCopy: '还没有加密块：请先按“动态加密解密”。',
      clipboardFailed: '无法写入剪贴板：请选中加密块后自己复制。',
      copied: '加密块已复制到剪贴板。',
    },
    en: {
      lang: 'en',
      title: 'Kestrune dynamic encryption',
      weakHead: 'This hides, it does not protect: ',
      weak: 'whoever has a block can read it without the key in about a thousand tries at most.',
      protectsLink: 'What the format protects',
      offline: 'This page works offline: neither the contents nor the keys leave this device.',
      keys: 'Keys',
      encryptionKey: 'Encryption key',
      decryptionKey: 'Decryption key',
      keyPlaceholder: 'Empty: built-in key',
      keyHint: 'An empty key box means the built-in key, as in the desktop program.',
      files: 'Files',
      chooseFiles: 'Choose files…',
      dropHint: 'or drop files here',
      chosenFiles: 'Chosen files',
      encryptFiles: 'Encrypt files',
      decryptFiles: 'Decrypt files',
      cancel: 'Cancel',
      text: 'Text',
      plainText: 'Text to encrypt',
      roundTrip: 'Encrypt and decrypt',
      armoredText: 'Encrypted (text form, for mail or chat)',
      armoredHint: 'Paste a block you received here (a whole mail is fine), then press “Decrypt block”.',
      copyBlock: 'Copy block',
      decryptBlock: 'Decrypt block',
      decryptedText: 'Decrypted',
      protectsTitle: 'What the format protects',
      protects:
          'The whole key reaches the data as one byte, so any block opens with one of 1024 short keys; ' +
          'when the first 4 bytes of the data are known (a file type’s magic number, say), no key is ' +
          'needed at all. ' +
          'Keys whose bytes have the same XOR and whose lengths agree modulo 8 are the same key. ' +
          'The header gives away the encrypting machine’s uptime to the millisecond and the mask byte, ' +
          'and a block’s length is the data’s length. ' +
          'There is no integrity check: a wrong key or a damaged block decrypts to garbage without a ' +
          'word, and flipping a bit of the block flips the same bit of the result. ' +
          'All it does is keep the content from being read at a glance and make each encryption of the ' +
          'same data differ: treat it as obfuscation.',
      yes: 'Yes',
      no: 'No',
      bytes: (n) => (n === 1 ? '1 byte' : `${n} bytes`),
      seconds: (s) => `${s} s`,
      minutes: (m) => `${m} min`,
      minutesSeconds: (m, s) => `${m} min ${s} s`,
      hours: (h) => `${h} h`,
      hoursMinutes: (h, m) => `${h} h ${m} min`,
      progressDone: (done, total) => `${done} of ${total} done`,
      progressRate: (rate) => `, ${rate} per second`,
      progressLeft: (left) => `, about ${left} left`,
      working: (encrypt, name) => `${encrypt ? 'Encrypting' : 'Decrypting'} ${quoted(name)}…`,
      fileOfRun: (number, count) => ` (file ${number} of ${count})`,
      preparingDownload: 'Preparing the download…',
      saveHintStream: 'Results are written straight to the place you choose, whatever their size.',
      saveHintDownload: (limit) =>
        `This browser cannot write to disk directly: each result is put together by the browser ` +
        `and then downloaded, ${limit} at most per file.`,
      askReplace: (count) =>
        `The chosen folder already holds ${count === 1 ? 'a file' : `${count} files`} of the same ` +
        `name; the results will replace ${count === 1 ? 'it' : 'them'}.\n\nGo on anyway?`,
      askNotABlock: (name) =>
        `The file ${quoted(name)} does not look like a block: decrypting it only gives ` +
        `meaningless data.\n\nDecrypt it anyway?`,
      cannotOpenTarget: (reason) => `Cannot open the place to save to: ${reason}`,
      empty: (encrypt) => `is empty: there is nothing to ${encrypt ? 'encrypt' : 'decrypt'}`,
      tooShortFile: (size) =>
        `holds only ${size === 1 ? '1 byte' : `${size} bytes`} and is no block: a block has 9 bytes at least`,
      tooShortBlock: 'holds a block too short to carry anything',
      notABlock: 'is not a block',
      skippedNotABlock: 'does not look like a block; skipped',
      noArmor: 'is neither a block nor holds one in text form',
      damagedArmor: (line, reason) => `holds a block that cannot be read${line > 0 ? ` (line ${line})` : ''}: ${reason}`,
      tooLarge: (limit) =>
        `is too large: this browser cannot write to disk directly, so the result has to be put ` +
        `together by the browser for a download, ${limit} at most`,
      appeared: (target) => `not written: ${quoted(target)} appeared during the run and was left alone`,
      failed: (encrypt, reason) => `could not be ${encrypt ? 'encrypted' : 'decrypted'}: ${reason}`,
      noMemory: 'out of memory',
      unknownProblem: 'an unknown problem',
      cancelledKept: (target) => `cancelled; ${quoted(target)} is as it was`,
      cancelledNothing: 'cancelled; nothing written',
      cancelledNotStarted: 'cancelled before its turn',
      savedAs: (target) => `→ ${quoted(target)}`,
      downloadedAs: (target) => `→ downloaded as ${quoted(target)}`,
      mayBeWrongKey: ': the decryption key may be wrong, the result looks like neither text nor a common file type',
      textMayBeWrongKey: 'Decrypted, but the decryption key may be wrong: the result does not look like text.',
      alone: (name, what) => `The file ${quoted(name)} ${what}.`,
      inList: (name, what) => `${quoted(name)}: ${what}`,
      writtenLine: (name, where) => `${quoted(name)} ${where}`,
      allWritten: (encrypt, count) =>
        `${encrypt ? 'Encrypted' : 'Decrypted'} ${count === 1 ? '1 file' : `${count} files`}:`,
      someNotWritten: (encrypt, count, missing, written) =>
        `${missing} of ${count} files ${missing === 1 ? 'was' : 'were'} not ` +
        `${encrypt ? 'encrypted' : 'decrypted'} (${written} ${encrypt ? 'encrypted' : 'decrypted'}):`,
      moreFiles: (count) => `…and ${count === 1 ? '1 more file' : `${count} more files`}`,
      armorReasons: {
        2: 'the line -----END KESTRUNE BLOCK----- is missing',
        3: 'there is more than one block; copy one only',
        4: 'a Base64 line has the wrong length (64 characters each, only the last may be shorter)',
        5: 'it holds a character that is not Base64',
        6: 'the Base64 padding at the end is wrong',
        7: 'the Base64 ends with stray bits',
        8: 'there is an empty line inside the block',
        9: 'its length differs from its check line: a line was lost or added',
        10: 'its bytes differ from its check line: a line was changed or moved',
        11: 'its check line is damaged, or Base64 follows it',
      },
      damaged: 'it is damaged',
      noBlockPasted:
          'No block found. Paste the whole text from -----BEGIN KESTRUNE BLOCK----- to ' +
          '-----END KESTRUNE BLOCK-----.',
      pastedTooShort: 'The block is too short to carry anything.',
      pastedDamaged: (line, reason) => `The block cannot be read${line > 0 ? ` (line ${line})` : ''}: ${reason}`,
      encryptedText: 'Encrypted. Copy the block into a mail or a chat.',
      decryptedBlock: 'Decrypted.',
      nothingToCopy: 'There is no block yet: press “Encrypt and decrypt” first.',
      clipboardFailed: 'Cannot write to the clipboard: select the block and copy it yourself.',
      copied: 'The block is on the clipboard.',
    },
  };

  // Chinese when the browser's first language that the page has is Chinese, else English.
  const language = (() => {
    for (const tag of navigator.languages || [navigator.language || '']) {
      const primary = String(tag).toLowerCase().split('-')[0];
      if (primary in words) return primary;
    }
    return 'en';
  })();
  const w = words[language];

  document.documentElement.lang = w.lang;
  document.title = w.title;
  for (const element of document.querySelectorAll('[data-word]')) {
    element.textContent = w[element.dataset.word];
  }
  for (const element of document.querySelectorAll('[data-word-placeholder]')) {
    element.placeholder = w[element.dataset.wordPlaceholder];
  }
  for (const element of document.querySelectorAll('[data-word-aria-label]')) {
    element.setAttribute('aria-label', w[element.dataset.wordAriaLabel]);
  }

  // --- The worker ---------------------------------------------------------------------------------
  const workerUrl = URL.createObjectURL(
      new Blob([$('worker-source').textContent], {type: 'text/javascript'}));
  const worker = new Worker(workerUrl);
  let nextId = 1;
  const pending = new Map();
  const progressListeners = new Map();
  let markStarted;
  const started = new Promise((resolve) => { markStarted = resolve; });
  let judgesKeys = false;  // whether the core has the wrong-key judgement

  worker.onmessage = ({data}) => {
    if (data.type === 'started') {
      judgesKeys = data.judgesKeys;
      markStarted();
    } else if (data.type === 'progress') {
      const listener = progressListeners.get(data.id);
      if (listener) listener(data);
    } else if (data.type === 'reply' || data.type === 'fileDone') {
      const call = pending.get(data.id);
      pending.delete(data.id);
      if (!call) return;
      if (data.failure) call.reject(new Error(data.failure));
      else call.resolve(data);
    }
  };
  worker.postMessage({type: 'start', core: $('core').textContent.trim()});

  async function call(type, args = {}, onProgress = null) {
    await started;
    const id = nextId++;
    return new Promise((resolve, reject) => {
      pending.set(id, {resolve, reject});
      if (onProgress) progressListeners.set(id, onProgress);
      worker.postMessage({type, id, ...args});
    }).finally(() => progressListeners.delete(id));
  }

  // --- Sizes and times, as the window shows them ----------------------------------------------------
  // A size as Qt's file dialog gives it: binary units with two decimals from one KiB on, the unit
  // chosen by the highest bit set (1048575 bytes are "1024.00 KiB").
  function byteSizeText(bytes) {
    if (bytes < 1024) return w.bytes(bytes);
    const units = ['KiB', 'MiB', 'GiB', 'TiB', 'PiB', 'EiB'];
    const power = Math.min(Math.floor(Math.floor(Math.log2(bytes)) / 10), units.length);
    return `${(bytes / 1024 ** power).toFixed(2)} ${units[power - 1]}`;
  }

  function durationText(totalSeconds) {
    const seconds = Math.max(0, Math.round(totalSeconds));
    if (seconds < 60) return w.seconds(seconds);
    // Under ten minutes the seconds still matter; beyond, an estimate to the second would only
    // flicker.
    if (seconds < 600) {
      const rest = seconds % 60;
      return rest === 0 ? w.minutes(seconds / 60) : w.minutesSeconds(Math.floor(seconds / 60), rest);
    }
    const minutes = Math.floor((seconds + 30) / 60);
    if (minutes < 60) return w.minutes(minutes);
    const rest = minutes % 60;
    return rest === 0 ? w.hours(minutes / 60) : w.hoursMinutes(Math.floor(minutes / 60), rest);
  }

  // The file's name as a message shows it: control characters escaped, as in the window.
  function shownName(name) {
    return name.replace(/[\u0000-\u001f\u007f]/g, (c) => {
      const named = {'\n': '\\n', '\r': '\\r', '\t': '\\t'}[c];
      return named || `\\${c.charCodeAt(0).toString(8).padStart(3, '0')}`;
    });
  }

  const kArmorNoBlock = 1;
  const kArmoredTooShort = 100;

  // What became of a file that was not written, in words that follow its name.
  function problemText(direction, problem) {
    const encrypt = direction === 'encrypt';
    switch (problem.code) {
      case 'empty': return w.empty(encrypt);
      case 'tooShort':
        return problem.file.size < 9 ? w.tooShortFile(problem.file.size) : w.tooShortBlock;
      case 'notABlock': return w.notABlock;
      case 'skippedNotABlock': return w.skippedNotABlock;
      case 'noArmor': return w.noArmor;
      case 'damagedArmor': return w.damagedArmor(problem.line, w.armorReasons[problem.error] || w.damaged);
      case 'tooLarge': return w.tooLarge(byteSizeText(downloadLimit));
      case 'appeared': return w.appeared(shownName(problem.target));
      case 'cancelledKept': return w.cancelledKept(shownName(problem.target));
      case 'cancelledNothing': return w.cancelledNothing;
      case 'cancelledNotStarted': return w.cancelledNotStarted;
      default: {
        const reason = problem.reason === 'noMemory' ? w.noMemory : problem.reason || w.unknownProblem;
        return w.failed(encrypt, reason);
      }
    }
  }

  // The closing message of a run, from each file's outcome ({file, target, written, download} or
  // {file, code, ...}): one file that was not written gets a sentence; otherwise a head line (all
  // written, or how many were not) and one line per file, as the window's list has them.
  const kListedFiles = 30;
  function closingMessage(direction, outcomes) {
    const encrypt = direction === 'encrypt';
    const missing = outcomes.filter((outcome) => !outcome.written);
    if (outcomes.length === 1 && missing.length === 1) {
      return w.alone(shownName(missing[0].file.name), problemText(direction, missing[0]));
    }
    const lines = outcomes.map((outcome) => {
      const name = shownName(outcome.file.name);
      if (!outcome.written) return w.inList(name, problemText(direction, outcome));
      const target = shownName(outcome.target);
      return w.writtenLine(name, outcome.download ? w.downloadedAs(target) : w.savedAs(target)) +
             (outcome.wrongKey ? w.mayBeWrongKey : '');
    });
    if (lines.length > kListedFiles) {
      const more = lines.length - kListedFiles;
      lines.length = kListedFiles;
      lines.push(w.moreFiles(more));
    }
    const head = missing.length === 0
        ? w.allWritten(encrypt, outcomes.length)
        : w.someNotWritten(encrypt, outcomes.length, missing.length, outcomes.length - missing.length);
    return [head, ...lines].join('\n');
  }

  // --- Messages and the question -------------------------------------------------------------------
  function say(box, text, kind = '') {
    box.textContent = text;
    box.className = `message ${kind}`;
  }

  // Asks a yes/no question in a modal dialog, No being the default (Enter and Esc answer No).
  function ask(text) {
    const dialog = $('question');
    $('question-text').textContent = text;
    return new Promise((resolve) => {
      const finish = (yes) => {
        dialog.removeEventListener('close', onClose);
        $('question-yes').onclick = null;
        $('question-no').onclick = null;
        if (dialog.open) dialog.close();
        resolve(yes);
      };
      const onClose = () => finish(false);
      dialog.addEventListener('close', onClose);
      $('question-yes').onclick = () => finish(true);
      $('question-no').onclick = () => finish(false);
      dialog.showModal();
      $('question-no').focus();
    });
  }

  // --- Keys ------------------------------------------------------------------------------------------
  const encryptionKey = () => $('encryption-key').value;
  const decryptionKey = () => $('decryption-key').value;

  // --- Files ---------------------------------------------------------------------------------------
  const canStream = typeof window.showSaveFilePicker === 'function';
  // Without streaming the result is put together as a blob, which the browser keeps where it keeps
  // large blobs (a temporary file in Firefox, its blob store on disk in Chromium), and then
  // downloaded. Measured in Firefox (web/tests/firefox_test.py), the browser's memory stays about
  // 0.25 GiB above idle for a file of 300 MB, 1000 MiB or 3 GiB alike; what grows is the disk, which
  // holds the result twice until the download is done (the blob and the file). The limit keeps
  // that at 8 GiB.
  const downloadLimit = 4 * 1024 ** 3;
  $('save-hint').textContent = canStream ? w.saveHintStream : w.saveHintDownload(byteSizeText(downloadLimit));

  let chosenFiles = [];
  let pendingDirection = null;
  let running = false;

  function showFiles() {
    const list = $('file-list');
    list.replaceChildren(...chosenFiles.map((file) => {
      const item = document.createElement('li');
      const name = document.createElement('span');
      name.textContent = file.name;
      const size = document.createElement('span');
      size.className = 'size';
      size.textContent = byteSizeText(file.size);
      item.append(name, size);
      return item;
    }));
  }

  function takeFiles(files) {
    chosenFiles = Array.from(files);
    showFiles();
    say($('file-message'), '');
    if (pendingDirection && chosenFiles.length > 0) {
      const direction = pendingDirection;
      pendingDirection = null;
      runFiles(direction);
    }
  }

  $('choose-files').addEventListener('click', () => $('file-input').click());
  $('file-input').addEventListener('change', (event) => takeFiles(event.target.files));
  const dropZone = $('files');
  dropZone.addEventListener('dragover', (event) => {
    event.preventDefault();
    $('drop-zone').classList.add('over');
  });
  dropZone.addEventListener('dragleave', () => $('drop-zone').classList.remove('over'));
  dropZone.addEventListener('drop', (event) => {
    event.preventDefault();
    $('drop-zone').classList.remove('over');
    takeFiles(event.dataTransfer.files);
  });

  function showProgress(label, done, total, rate = null, left = null) {
    $('progress').hidden = false;
    $('progress-label').textContent = label;
    $('progress-bar').value = total > 0 ? done / total : 0;
    let text = w.progressDone(byteSizeText(done), byteSizeText(total));
    if (rate !== null) text += w.progressRate(byteSizeText(Math.round(rate)));
    if (left !== null) text += w.progressLeft(durationText(left));
    $('progress-figures').textContent = text;
  }

  function setRunning(on) {
    running = on;
    for (const id of ['encrypt-files', 'decrypt-files', 'choose-files']) $(id).disabled = on;
    $('cancel').disabled = !on;
    $('progress').hidden = !on;
    if (on) $('cancel').focus();
  }

  let cancelRun = false;
  $('cancel').addEventListener('click', () => {
    cancelRun = true;
    worker.postMessage({type: 'cancel'});
  });

  function isAbort(error) {
    return error && (error.name === 'AbortError' || error.name === 'NotAllowedError');
  }

  async function exists(folder, name) {
    try {
      await folder.getFileHandle(name);
      return true;
    } catch (error) {
      return false;
    }
  }

  // Where the planned files go: {handle, made} for one file (the save dialog; made: the dialog
  // made its file), {folder, replace} for several (a folder, asking once before replacing files
  // there; replace names those files), or {} for downloads. Nothing when the user cancelled a
  // dialog or answered No.
  async function chooseTargets(direction, plan) {
    if (!canStream) return {};
    if (plan.length === 1) {
      const handle = await window.showSaveFilePicker({suggestedName: plan[0].name});
      // The dialog makes a new name's file at once, empty; that file is the page's to remove if
      // nothing is written into it. A file that was there before is left as it was.
      const picked = await handle.getFile();
      const made = picked.size === 0 && Date.now() - picked.lastModified < 10 * 60 * 1000;
      return {handle, made};
    }
    const folder = await window.showDirectoryPicker({mode: 'readwrite'});
    const replace = new Set();
    for (const {name} of plan) {
      if (await exists(folder, name)) replace.add(name);
    }
    if (replace.size > 0 && !(await ask(w.askReplace(replace.size)))) return null;
    return {folder, replace};
  }

  function download(blob, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }

  // Checks the inputs before anything is written: the files to run, with their forms, and the
  // outcomes of those that will not run.
  async function planRun(direction, files) {
    const plan = [];
    const refused = [];
    for (const file of files) {
      if (file.size === 0) {
        refused.push({file, code: 'empty'});
        continue;
      }
      if (!canStream && file.size > downloadLimit) {
        refused.push({file, code: 'tooLarge'});
        continue;
      }
      // The result's name, by the rule of the tool and the window (".kes" in any case).
      const {name} = await call('resultName', {direction, name: file.name});
      if (direction === 'encrypt') {
        plan.push({file, name, armored: false, checkHeader: false});
        continue;
      }
      // What the command layer makes of the file's first bytes, and what to do with it.
      const {form, line, error, choice, forced} = await call('inspect', {file});
      if (form === 'damagedArmor') {
        refused.push({file, code: 'damagedArmor', line, error});
      } else if (choice.verdict === 'refuse') {
        refused.push({file, code: form === 'empty' ? 'empty' : 'tooShort'});
      } else if (choice.verdict === 'ask') {
        // One file: a question, default No; in a run of several, such files are skipped.
        if (files.length === 1 && await ask(w.askNotABlock(shownName(file.name)))) {
          plan.push({file, name, armored: forced.armored, checkHeader: forced.checkHeader});
        } else if (files.length > 1) {
          refused.push({file, code: 'skippedNotABlock'});
        }
      } else {
        // Text without a BEGIN line near its start is read as armor all the same: the block may
        // come later in a long mail, and if none does, the file gets words that say so.
        plan.push({file, name, armored: choice.armored, checkHeader: choice.checkHeader});
      }
    }
    return {plan, refused};
  }

  async function runFiles(direction) {
    if (running) return;
    if (chosenFiles.length === 0) {
      pendingDirection = direction;
      $('file-input').click();
      return;
    }
    const message = $('file-message');
    say(message, '');
    const encrypt = direction === 'encrypt';
    const files = chosenFiles.slice();
    const {plan, refused} = await planRun(direction, files);
    let targets = {};
    if (plan.length > 0) {
      try {
        targets = await chooseTargets(direction, plan);
      } catch (error) {
        if (!isAbort(error)) say(message, w.cannotOpenTarget(error.message), 'error');
        return;
      }
      if (!targets) return;
    }
    const outcomes = new Map(refused.map((outcome) => [outcome.file, outcome]));
    setRunning(true);
    cancelRun = false;
    const total = plan.reduce((sum, item) => sum + item.file.size, 0);
    let before = 0;
    try {
      for (let index = 0; index < plan.length; ++index) {
        const {file, name: target, armored, checkHeader} = plan[index];
        if (cancelRun) {
          outcomes.set(file, {file, code: 'cancelledNotStarted'});
          continue;
        }
        const label = w.working(encrypt, shownName(file.name)) +
                      (plan.length > 1 ? w.fileOfRun(index + 1, plan.length) : '');
        showProgress(label, before, total);
        // In a folder, the target is made only now, at its file's turn, and removed again if
        // this file is not written; a file that was there before is replaced only when the
        // result is complete, and only if the question named it.
        let handle = targets.handle || null;
        let made = !!targets.made;
        if (targets.folder) {
          const there = await exists(targets.folder, target);
          if (there && !targets.replace.has(target)) {
            outcomes.set(file, {file, code: 'appeared', target});
            before += file.size;
            continue;
          }
          handle = await targets.folder.getFileHandle(target, {create: true});
          made = !there;
        }
        const key = encrypt ? encryptionKey() : decryptionKey();
        const offset = before;
        const outcome = await call(
            'file', {index, direction, file, key, armored, checkHeader, handle, offset, total},
            ({done, rate, left}) => {
              if (!canStream && offset + done === total) {
                // All data is processed; what is left is the browser's own work on the download,
                // which a Cancel could no longer stop.
                $('cancel').disabled = true;
                showProgress(w.preparingDownload, offset + done, total);
              } else {
                showProgress(label, offset + done, total, rate, left);
              }
            });
        before += file.size;
        if (outcome.outcome === 'written') {
          outcomes.set(file, {file, written: true, target, download: !!outcome.blob,
                              wrongKey: outcome.wrongKey});
          if (outcome.blob) download(outcome.blob, target);
          continue;
        }
        if (made && targets.folder) await targets.folder.removeEntry(target).catch(() => {});
        else if (made && typeof handle.remove === 'function') await handle.remove().catch(() => {});
        if (outcome.outcome === 'cancelled') {
          const kept = handle && !made;
          outcomes.set(file, kept ? {file, code: 'cancelledKept', target} : {file, code: 'cancelledNothing'});
        } else {
          outcomes.set(file, {file, ...outcome});
        }
      }
    } finally {
      setRunning(false);
    }
    // In the order the files were given.
    const ordered = files.filter((file) => outcomes.has(file)).map((file) => outcomes.get(file));
    if (ordered.length > 0) {
      const kind = !ordered.every((o) => o.written) ? 'error' : ordered.some((o) => o.wrongKey) ? 'warning' : 'ok';
      say(message, closingMessage(direction, ordered), kind);
    }
    $(encrypt ? 'encrypt-files' : 'decrypt-files').focus();
  }

  $('encrypt-files').addEventListener('click', () => runFiles('encrypt'));
  $('decrypt-files').addEventListener('click', () => runFiles('decrypt'));

  // --- Text ----------------------------------------------------------------------------------------
  // The window's boxes hold CR LF line breaks; a text area gives LF (or, pasted, CR).
  const windowsLines = (text) => text.replace(/\r\n|\r|\n/g, '\r\n');

  // Decrypts the block in a text into 解密后内容: false when there is none to decrypt, 'wrongKey'
  // when the data looks like a wrong key, true otherwise.
  async function decryptArmored(text) {
    const message = $('text-message');
    const reply = await call('decryptText', {text, key: decryptionKey()});
    if (reply.error === kArmorNoBlock) {
      say(message, w.noBlockPasted, 'error');
      return false;
    }
    if (reply.error === kArmoredTooShort) {
      say(message, w.pastedTooShort, 'error');
      return false;
    }
    if (reply.error !== 0) {
      say(message, w.pastedDamaged(reply.line, w.armorReasons[reply.error] || w.damaged), 'error');
      return false;
    }
    $('decrypted-text').value = reply.text;
    return reply.wrongKey ? 'wrongKey' : true;
  }

  function sayDecrypted(outcome, done) {
    if (outcome === 'wrongKey') say($('text-message'), w.textMayBeWrongKey, 'warning');
    else if (outcome) say($('text-message'), done, 'ok');
  }

  $('round-trip').addEventListener('click', async () => {
    const message = $('text-message');
    say(message, '');
    const plain = windowsLines($('plain-text').value);
    if (plain === '') {
      $('armored-text').value = '';
      $('decrypted-text').value = '';
      return;
    }
    const {armored} = await call('encryptText', {text: plain, key: encryptionKey()});
    $('armored-text').value = armored;
    sayDecrypted(await decryptArmored(armored), w.encryptedText);
  });

  $('decrypt-block').addEventListener('click', async () => {
    say($('text-message'), '');
    sayDecrypted(await decryptArmored($('armored-text').value), w.decryptedBlock);
  });

  $('copy-block').addEventListener('click', async () => {
    const box = $('armored-text');
    const message = $('text-message');
    if (box.value.trim() === '') {
      say(message, w.nothingToCopy, 'error');
      return;
    }
    try {
      await navigator.clipboard.writeText(box.value);
    } catch (error) {
      box.select();
      if (!document.execCommand('copy')) {
        say(message, w.clipboardFailed, 'error');
        return;
      }
    }
    say(message, w.copied, 'ok');
  });

  // The warning's link moves the focus to the section, for keyboard and screen-reader users.
  document.querySelector('#warning a').addEventListener('click', () => {
    setTimeout(() => $('what-the-format-protects').focus(), 0);
  });

  // A small programmatic surface, for scripts that drive the page (its tests among them): the
  // same conversions the boxes use, and the words the page shows sizes in.
  window.kestrune = {
    ready: () => started,
    keyBytes: async (key) => (await call('keyBytes', {key})).bytes,
    textToBytes: async (text) => (await call('textToBytes', {text})).bytes,
    bytesToText: async (bytes) => (await call('bytesToText', {bytes})).text,
    byteSizeText,
    language,
    canStream,
    downloadLimit,
    judgesKeys: () => judgesKeys,
  };
})();
